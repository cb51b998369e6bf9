// Secrets out of the SDK log; see the header. The redaction works on the decoded message, never on its
// text, so escapes (a "\u002f" for a slash, an escaped member name) cannot hide a value from it.
#include "sdk/signal/stream_url_redaction.h"

#include <json/value.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "sdk/engine/json_parse.h"
#include "sdk/signal/janus_json.h"

namespace qxrtc {
namespace {

constexpr const char* kHidden = "...";

// What a member may hold, from its name; members inside a URL or credential member inherit its kind.
enum class Field { Plain, Url, Credential };

// Schemes a gateway message can carry; the part before "://" is shown only when it is one of them, since
// anything else there may be a key.
bool isKnownScheme(std::string_view scheme) {
    constexpr std::string_view kSchemes[] = {"rtmp", "rtmps", "rtmpe", "rtmpt", "rtmpts", "srt",
                                             "rtsp", "rtsps", "http",  "https", "ws",     "wss",
                                             "turn", "turns", "stun",  "stuns", "udp",    "tcp"};
    std::string folded;
    for (const char c : scheme) {
        folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return std::find(std::begin(kSchemes), std::end(kSchemes), folded) != std::end(kSchemes);
}

bool isHostChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '_' || c == '~' ||
           c == '%';
}

bool isDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// A host name or bracketed IPv6 address, and an optional numeric port.
bool isHostAndPort(std::string_view authority) {
    std::size_t portAt = 0;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos || close == 1) {
            return false;
        }
        const std::string_view address = authority.substr(1, close - 1);
        if (!std::all_of(address.begin(), address.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
            })) {
            return false;
        }
        portAt = close + 1;
    } else {
        portAt = std::min(authority.find(':'), authority.size());
        const std::string_view host = authority.substr(0, portAt);
        if (host.empty() || !std::all_of(host.begin(), host.end(), isHostChar)) {
            return false;
        }
    }
    if (portAt == authority.size()) {
        return true;
    }
    return authority[portAt] == ':' && isDigits(authority.substr(portAt + 1));
}

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

Field fieldOf(const std::string& name) {
    std::string folded;
    for (const char c : name) {
        if (c != '_' && c != '-' && c != '.' && c != ' ') {
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    constexpr std::string_view kCredentialWords[] = {"password", "passwd",   "passphrase", "secret",
                                                     "token",    "username", "credential", "authorization"};
    constexpr std::string_view kCredentialNames[] = {"pass", "pin", "auth", "signature"};
    for (const std::string_view word : kCredentialWords) {
        if (folded.find(word) != std::string::npos) {
            return Field::Credential;
        }
    }
    if (std::find(std::begin(kCredentialNames), std::end(kCredentialNames), folded) !=
            std::end(kCredentialNames) ||
        endsWith(folded, "key") || endsWith(folded, "pwd")) {
        return Field::Credential;
    }
    for (const std::string_view end : {"url", "urls", "uri", "uris"}) {
        if (endsWith(folded, end)) {
            return Field::Url;
        }
    }
    return Field::Plain;
}

// The ICE password of an SDP ("a=ice-pwd:...") is a credential of the media connection.
std::string hideIcePasswords(std::string text) {
    constexpr std::string_view kIcePassword = "ice-pwd:";
    for (std::size_t at = text.find(kIcePassword); at != std::string::npos;
         at = text.find(kIcePassword, at + kIcePassword.size())) {
        const std::size_t start = at + kIcePassword.size();
        const std::size_t end = std::min(text.find_first_of(" \t\r\n", start), text.size());
        if (end > start) {
            text.replace(start, end - start, kHidden);
        }
    }
    return text;
}

std::string redactText(const std::string& text, Field field) {
    if (field == Field::Url || text.find("://") != std::string::npos) {
        return redactStreamUrl(text);
    }
    return hideIcePasswords(text);
}

Json::Value redacted(const Json::Value& value, Field field) {
    if (field == Field::Credential) {
        return value.isNull() ? value : Json::Value(kHidden);
    }
    if (value.isObject()) {
        Json::Value shown(Json::objectValue);
        for (auto it = value.begin(); it != value.end(); ++it) {
            const std::string name = it.name();
            const Field memberField = std::max(field, fieldOf(name));
            shown[name.find("://") != std::string::npos ? redactStreamUrl(name) : name] =
                redacted(*it, memberField);
        }
        return shown;
    }
    if (value.isArray()) {
        Json::Value shown(Json::arrayValue);
        for (const Json::Value& element : value) {
            shown.append(redacted(element, field));
        }
        return shown;
    }
    if (value.isString()) {
        return Json::Value(redactText(value.asString(), field));
    }
    return value;
}

}  // namespace

std::string redactStreamUrl(const std::string& url) {
    if (url.empty()) {
        return url;
    }
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos || !isKnownScheme(std::string_view(url).substr(0, scheme))) {
        return kHidden;
    }
    const std::size_t hostStart = scheme + 3;
    const std::size_t hostEnd = std::min(url.find_first_of("/?#", hostStart), url.size());
    std::string_view authority = std::string_view(url).substr(hostStart, hostEnd - hostStart);
    const std::size_t userInfo = authority.rfind('@');
    if (userInfo != std::string_view::npos) {
        authority.remove_prefix(userInfo + 1);
    }
    if (!isHostAndPort(authority)) {
        return kHidden;
    }
    std::string shown = url.substr(0, hostStart);
    shown += authority;
    if (hostEnd < url.size()) {
        shown += "/...";
    }
    return shown;
}

std::string redactGatewayMessage(const std::string& text) {
    const std::optional<Json::Value> message = parseJson(text);
    if (!message) {
        return "(not JSON, " + std::to_string(text.size()) + " bytes)";
    }
    return JanusJson::write(redacted(*message, Field::Plain));
}

}  // namespace qxrtc
