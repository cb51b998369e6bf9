// The state a connection shares with its create- and set-description observers. Those observers are
// reference counted by WebRTC and can outlive the connection (a request still queued when it closes), so
// they share ownership of the context and the connection clears `handler` when it goes: late callbacks
// are then dropped. Used on the RTC thread only.
#pragma once

#include <api/jsep.h>

#include <cstdint>

namespace qxrtc {

class PcEventHandler;

struct SdpContext {
    uint64_t handleId = 0;                                           // the connection's Janus handle
    PcEventHandler* handler = nullptr;                               // not owned; null drops the events
    webrtc::SessionDescriptionInterface* lastDescription = nullptr;  // last created, owned by WebRTC
};

}  // namespace qxrtc
