// JanusHandle is one attached videoroom plugin handle of the Janus session client: the publisher
// handle or the subscriber handle of one remote publisher. Records are copied freely; the callbacks
// always receive a copy and run on the WebSocket service thread.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <string>

namespace qxrtc {

struct JanusHandle {
    std::uint64_t handleId = 0;  // the gateway's handle id
    std::uint64_t feedId =
        0;                // subscriber: the publisher it receives; publisher: 0, or the own id in onJoined
    std::string display;  // subscriber: the publisher's display name; publisher: empty
    std::function<void(JanusHandle handle)> onJoined;   // the handle's "joined" event; may be empty
    std::function<void(JanusHandle handle)> onLeaving;  // the handle's feed left; may be empty
    std::function<void(JanusHandle handle, const Json::Value& jsep)>
        onRemoteJsep;  // an event carrying a jsep
};

}  // namespace qxrtc
