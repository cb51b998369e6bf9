// The WebRTC observers of a peer connection. They translate WebRTC's callbacks into PcEventHandler calls
// tagged with the connection's handle id. Every callback runs on the RTC thread (the factory's
// signalling thread), so none of them locks.
#pragma once

#include <api/jsep.h>
#include <api/peer_connection_interface.h>

#include <cstdint>
#include <memory>

#include "sdk/engine/pc_event_handler.h"
#include "sdk/engine/sdp_context.h"

namespace qxrtc {

struct JanusConnection;

// One per JanusConnection, owned by it. The handler starts null; the connection is detached (handler
// null) before it closes, so callbacks of the tear-down are dropped.
class RtcPcObserver : public webrtc::PeerConnectionObserver {
public:
    explicit RtcPcObserver(JanusConnection* connection);

    void setHandler(PcEventHandler* handler) { m_handler = handler; }

    void OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState newState) override;
    void OnAddStream(rtc::scoped_refptr<webrtc::MediaStreamInterface> stream) override;
    void OnRemoveStream(rtc::scoped_refptr<webrtc::MediaStreamInterface> stream) override;
    void OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface> channel) override;
    void OnRenegotiationNeeded() override;
    void OnIceConnectionChange(webrtc::PeerConnectionInterface::IceConnectionState newState) override;
    void OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState newState) override;
    void OnIceCandidate(const webrtc::IceCandidateInterface* candidate) override;
    void OnIceCandidatesRemoved(const std::vector<cricket::Candidate>& candidates) override;
    void OnIceConnectionReceivingChange(bool receiving) override;
    void OnAddTrack(rtc::scoped_refptr<webrtc::RtpReceiverInterface> receiver,
                    const std::vector<rtc::scoped_refptr<webrtc::MediaStreamInterface>>& streams) override;
    void OnRemoveTrack(rtc::scoped_refptr<webrtc::RtpReceiverInterface> receiver) override;

private:
    void logCallback(const char* name) const;

    PcEventHandler* m_handler = nullptr;  // not owned; null drops the events
    JanusConnection* m_connection;        // the owner
    uint64_t m_handleId;
};

// One per offer or answer request; WebRTC holds the reference and drops it after the callback.
class RtcCreateSDPObserver : public webrtc::CreateSessionDescriptionObserver {
public:
    explicit RtcCreateSDPObserver(std::shared_ptr<SdpContext> context) : m_context(std::move(context)) {}

    // Takes ownership of the description and hands it on through the context's handler.
    void OnSuccess(webrtc::SessionDescriptionInterface* desc) override;
    void OnFailure(webrtc::RTCError error) override;

private:
    std::shared_ptr<SdpContext> m_context;
};

// One per set-description request; WebRTC holds the reference and drops it after the callback.
class RtcSetSDPObserver : public webrtc::SetSessionDescriptionObserver {
public:
    explicit RtcSetSDPObserver(std::shared_ptr<SdpContext> context) : m_context(std::move(context)) {}

    void OnSuccess() override;
    void OnFailure(webrtc::RTCError error) override;

private:
    std::shared_ptr<SdpContext> m_context;
};

}  // namespace qxrtc
