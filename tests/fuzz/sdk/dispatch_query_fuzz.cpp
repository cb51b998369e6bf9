// The dispatch query: whatever the ids hold, the URL carries exactly the expected parameters in order,
// every value is percent-encoded (only unreserved characters and %XX escapes), and each value decodes
// back to what was given. Input: 8 bytes of uid, then room id, application id, OS label and failed
// gateway hosts, separated by NUL bytes (the values come from C strings, which hold none).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/engine/dispatch_query.h"

namespace {

constexpr std::string_view kEndpoint = "http://d";

void check(bool property) {
    if (!property) {
        std::abort();
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// The decoded value, or nothing when it holds a character that should have been encoded.
std::optional<std::string> decoded(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%') {
            if (i + 2 >= value.size()) return std::nullopt;
            const int high = hexValue(value[i + 1]);
            const int low = hexValue(value[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            const char c = static_cast<char>(high * 16 + low);
            if (isUnreserved(c)) return std::nullopt;  // encoded although it need not be
            out.push_back(c);
            i += 2;
        } else if (isUnreserved(value[i])) {
            out.push_back(value[i]);
        } else {
            return std::nullopt;
        }
    }
    return out;
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t begin = 0;
    for (;;) {
        const size_t end = text.find(separator, begin);
        parts.emplace_back(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
        if (end == std::string_view::npos) return parts;
        begin = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qxrtc::DispatchQuery query;
    const size_t uidBytes = size < sizeof(query.uid) ? size : sizeof(query.uid);
    std::memcpy(&query.uid, data, uidBytes);
    const std::vector<std::string> fields =
        split(std::string_view(reinterpret_cast<const char*>(data) + uidBytes, size - uidBytes), '\0');
    query.roomId = fields[0];
    query.appId = fields.size() > 1 ? fields[1] : "";
    query.osLabel = fields.size() > 2 ? fields[2] : "";
    for (size_t i = 3; i < fields.size(); ++i) {
        query.failedSignalIps.insert(fields[i]);
    }

    const std::string url = qxrtc::buildDispatchUrl(std::string(kEndpoint), query);
    const std::string prefix = std::string(kEndpoint) + "/?";
    check(url.compare(0, prefix.size(), prefix) == 0);

    std::vector<std::pair<std::string, std::string>> expected{{"uid", std::to_string(query.uid)}};
    if (!query.roomId.empty()) expected.emplace_back("rid", query.roomId);
    expected.emplace_back("version", "1.1.1");
    expected.emplace_back("ssl", "0");
    if (!query.appId.empty()) expected.emplace_back("appid", query.appId);
    expected.emplace_back("os", "win");
    expected.emplace_back("osinfo", query.osLabel);
    if (!query.failedSignalIps.empty()) {
        std::string list;
        for (const std::string& ip : query.failedSignalIps) list += ip;
        expected.emplace_back("janusIPList", list);
    }

    const std::vector<std::string> parameters = split(std::string_view(url).substr(prefix.size()), '&');
    check(parameters.size() == expected.size());
    for (size_t i = 0; i < parameters.size(); ++i) {
        const size_t equals = parameters[i].find('=');
        check(equals != std::string::npos);
        check(parameters[i].substr(0, equals) == expected[i].first);
        const std::optional<std::string> value = decoded(std::string_view(parameters[i]).substr(equals + 1));
        check(value.has_value() && *value == expected[i].second);
    }
    return 0;
}
