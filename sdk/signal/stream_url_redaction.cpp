// Stream keys out of the SDK log; see the header.
#include "sdk/signal/stream_url_redaction.h"

namespace qxrtc {
namespace {

// The index of the quote that closes the JSON string opened at `open`; npos when it is not closed.
std::size_t stringEnd(const std::string& text, std::size_t open) {
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i;
        }
    }
    return std::string::npos;
}

}  // namespace

std::string redactStreamUrl(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) {
        return url.empty() ? url : "...";
    }
    const std::size_t hostStart = scheme + 3;
    std::size_t hostEnd = url.find_first_of("/?#", hostStart);
    if (hostEnd == std::string::npos) {
        hostEnd = url.size();
    }
    std::string authority = url.substr(hostStart, hostEnd - hostStart);
    const std::size_t userInfo = authority.rfind('@');
    if (userInfo != std::string::npos) {
        authority.erase(0, userInfo + 1);
    }
    std::string shown = url.substr(0, hostStart) + authority;
    if (hostEnd < url.size()) {
        shown += "/...";
    }
    return shown;
}

std::string redactStreamUrls(const std::string& jsonText) {
    // A scan of the string tokens rather than std::regex, whose GCC 12 implementation trips
    // -Wmaybe-uninitialized under AddressSanitizer.
    constexpr const char* kBlanks = " \t\r\n";
    std::string result;
    std::size_t copied = 0;
    std::size_t at = 0;
    while ((at = jsonText.find('"', at)) != std::string::npos) {
        const std::size_t end = stringEnd(jsonText, at);
        if (end == std::string::npos) {
            break;
        }
        const std::string name = jsonText.substr(at + 1, end - at - 1);
        const std::size_t colon = jsonText.find_first_not_of(kBlanks, end + 1);
        at = end + 1;
        if ((name != "ps_url" && name != "psUrl") || colon == std::string::npos || jsonText[colon] != ':') {
            continue;
        }
        const std::size_t value = jsonText.find_first_not_of(kBlanks, colon + 1);
        if (value == std::string::npos || jsonText[value] != '"') {
            continue;
        }
        const std::size_t valueEnd = stringEnd(jsonText, value);
        if (valueEnd == std::string::npos) {
            break;
        }
        result.append(jsonText, copied, value + 1 - copied);
        result += redactStreamUrl(jsonText.substr(value + 1, valueEnd - value - 1));
        copied = valueEnd;
        at = valueEnd + 1;
    }
    result.append(jsonText, copied, std::string::npos);
    return result;
}

}  // namespace qxrtc
