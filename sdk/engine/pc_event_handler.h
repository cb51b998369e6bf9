// What the peer-connection observers report, tagged with the Janus handle id of their connection. The
// engine's peer-connection side implements it; every call arrives on the RTC thread.
#pragma once

#include <api/candidate.h>
#include <api/jsep.h>
#include <api/scoped_refptr.h>
#include <api/stats/rtc_stats_report.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qxrtc {

struct JanusConnection;

class PcEventHandler {
public:
    virtual ~PcEventHandler() = default;

    virtual void onLocalDescription(uint64_t /*handleId*/,
                                    const webrtc::SessionDescriptionInterface* /*desc*/) {}
    virtual void onRemoteDescription(uint64_t /*handleId*/,
                                     const webrtc::SessionDescriptionInterface* /*desc*/) {}
    // A null candidate means gathering ended.
    virtual void onIceCandidate(uint64_t /*handleId*/, const webrtc::IceCandidateInterface* /*candidate*/) {}
    virtual void onIceCandidateRemoved(const std::vector<cricket::Candidate>& /*candidates*/) {}
    virtual void onIceConnected(uint64_t /*handleId*/) {}
    virtual void onIceDisconnected(uint64_t /*handleId*/) {}
    virtual void onIceConnectionFailed(uint64_t /*handleId*/) {}
    virtual void onPeerConnectionClosed() {}
    virtual void onPeerConnectionStatsReady(
        const rtc::scoped_refptr<const webrtc::RTCStatsReport>& /*reports*/) {}
    virtual void onPeerConnectionError(std::string /*message*/) {}
    virtual void onRemoteRender(const JanusConnection& /*connection*/) {}
    // Takes the created description.
    virtual void onCreateSdpSuccess(uint64_t /*handleId*/,
                                    std::unique_ptr<webrtc::SessionDescriptionInterface> /*desc*/) {}
    // The description is the one most recently created for the connection, null when none was yet.
    virtual void onSetSdpSuccess(uint64_t /*handleId*/, const webrtc::SessionDescriptionInterface* /*desc*/) {
    }
    virtual void onCreateSdpFailure(uint64_t /*handleId*/, const std::string& /*message*/) {}
    virtual void onSetSdpFailure(uint64_t /*handleId*/, const std::string& /*message*/) {}
};

}  // namespace qxrtc
