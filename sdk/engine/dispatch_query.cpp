// Dispatch URL building. Any thread.
#include "sdk/engine/dispatch_query.h"

namespace qxrtc {
namespace {

constexpr const char* kSdkVersion = "1.1.1";

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string percentEncode(const std::string& value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

std::string buildDispatchUrl(const std::string& endpoint, const DispatchQuery& query) {
    std::string url = endpoint + "/?uid=" + std::to_string(query.uid);
    if (!query.roomId.empty()) {
        url += "&rid=" + percentEncode(query.roomId);
    }
    url += std::string("&version=") + kSdkVersion + "&ssl=0";
    if (!query.appId.empty()) {
        url += "&appid=" + percentEncode(query.appId);
    }
    url += "&os=win&osinfo=" + percentEncode(query.osLabel);
    if (!query.failedSignalIps.empty()) {
        std::string list;
        for (const std::string& ip : query.failedSignalIps) {
            list += ip;
        }
        url += "&janusIPList=" + percentEncode(list);
    }
    return url;
}

}  // namespace qxrtc
