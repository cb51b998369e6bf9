// What the peer-connection side needs from the engine: the signalling client's offer, answer and
// candidate messages, the reconnect queue and the application's user-offline event. The engine
// implements it; the thread of each call is noted beside it.
#pragma once

#include <api/jsep.h>

#include <cstdint>

namespace qxrtc {

class PcEngineLink {
public:
    virtual ~PcEngineLink() = default;

    // RTC thread. Each returns false when there is no signalling client.
    virtual bool publisherCreateOffer(uint64_t handleId,
                                      const webrtc::SessionDescriptionInterface* offer) = 0;
    virtual bool subscriberCreateAnswer(uint64_t handleId,
                                        const webrtc::SessionDescriptionInterface* answer) = 0;
    virtual bool trickleCandidate(uint64_t handleId, const webrtc::IceCandidateInterface* candidate) = 0;
    virtual bool trickleCandidateComplete(uint64_t handleId) = 0;

    // RTC thread: a connection's ICE failed; the whole session reconnects (QX_RTC_RECONNECT).
    virtual void reconnect() = 0;

    // WebSocket service thread: a subscribed publisher left (the application's onUserOffline).
    virtual void userOffline(uint64_t feedId, int reason) = 0;
};

}  // namespace qxrtc
