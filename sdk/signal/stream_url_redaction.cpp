// Stream keys out of the SDK log; see the header.
#include "sdk/signal/stream_url_redaction.h"

#include <regex>

namespace qxrtc {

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
    if (jsonText.find("ps_url") == std::string::npos && jsonText.find("psUrl") == std::string::npos) {
        return jsonText;
    }
    static const std::regex kUrlMember(R"re(("(?:ps_url|psUrl)"\s*:\s*")((?:[^"\\]|\\.)*)")re");
    std::string result;
    auto last = jsonText.cbegin();
    for (std::sregex_iterator it(jsonText.begin(), jsonText.end(), kUrlMember), end; it != end; ++it) {
        const std::smatch& match = *it;
        result.append(last, match[0].first);
        result += match[1].str() + redactStreamUrl(match[2].str()) + "\"";
        last = match[0].second;
    }
    result.append(last, jsonText.cend());
    return result;
}

}  // namespace qxrtc
