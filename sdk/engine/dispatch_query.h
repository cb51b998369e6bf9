// The dispatch request's URL: the endpoint, "/?" and the query naming the user, the room, the SDK
// version, the application and the host's OS, plus the gateways that failed in this join. Values are
// percent-encoded (plain ids and letters come out unchanged), so an id cannot add parameters of its
// own. A pure function; any thread.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace qxrtc {

struct DispatchQuery {
    uint64_t uid = 0;                       // "uid", always
    std::string roomId;                     // "rid", when not empty
    std::string appId;                      // "appid", when not empty
    std::string osLabel;                    // "osinfo", always
    std::set<std::string> failedSignalIps;  // "janusIPList", ascending and unseparated, when not empty
};

std::string buildDispatchUrl(const std::string& endpoint, const DispatchQuery& query);

// RFC 3986 percent-encoding of everything but the unreserved characters.
std::string percentEncode(const std::string& value);

}  // namespace qxrtc
