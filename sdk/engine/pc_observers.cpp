// The peer-connection observers: RtcPcObserver for a connection's events, RtcCreateSDPObserver and
// RtcSetSDPObserver for one description request each. All callbacks run on the RTC thread.
#include "sdk/engine/pc_observers.h"

#include <string>

#include "sdk/engine/janus_connection.h"
#include "sdk/engine/qx_log.h"

namespace qxrtc {

namespace {

// Turns WebRTC's callbacks for one connection into log lines and PcEventHandler calls. Connection
// events go through the observer's own handler pointer, results of description requests through
// the handler in the shared SdpContext; when that pointer is null the event is logged and dropped.
// A created description is remembered in the context before it is handed on, so that a later
// set-description success can report it. A received audio track takes another path: it is stored
// in the JanusConnection directly, without the handler.
constexpr const char* kPcTag = "RtcPcObserver";
constexpr const char* kSdpTag = "RtcSDPObserver";

// No space follows the bracket: handle 42 with "IceConnectionFailed" gives
// "[42]IceConnectionFailed".
std::string tagged(uint64_t handleId, const char* text) {
    return "[" + std::to_string(handleId) + "]" + text;
}

}  // namespace

// Keeps a plain pointer to the record that owns this observer, so the record must stay at one
// address; the manager holds it in a unique_ptr and moves only that. The handle id is copied, so
// it must already be set in the record.
RtcPcObserver::RtcPcObserver(JanusConnection* connection)
    : m_connection(connection), m_handleId(connection->handleId) {}

void RtcPcObserver::logCallback(const char* name) const {
    writeLog(kLogDebug, kPcTag, tagged(m_handleId, name));
}

void RtcPcObserver::OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState) {
    logCallback("qxrtc::RtcPcObserver::OnSignalingChange");
}

void RtcPcObserver::OnAddStream(rtc::scoped_refptr<webrtc::MediaStreamInterface> stream) {
    logCallback("qxrtc::RtcPcObserver::OnAddStream");
    const webrtc::AudioTrackVector tracks = stream->GetAudioTracks();
    if (tracks.empty()) {
        return;
    }
    // A further stream replaces the track, so the level sink has to leave the old one first. The
    // flag is what tells a received track from the publisher's microphone track, which sits in the
    // same field without a sink.
    if (m_connection->hasReceivedTrack.exchange(false)) {
        m_connection->track->RemoveSink(&m_connection->receivedLevel);
    }
    m_connection->track = tracks.front();
    m_connection->track->set_enabled(true);
    // The level of what this connection receives, for the volume indication.
    m_connection->track->AddSink(&m_connection->receivedLevel);
    // Set last, so that true means the track is stored and its sink attached; closeConnection
    // relies on this when it removes the sink.
    m_connection->hasReceivedTrack.store(true);
    writeLog(kLogInfo, kPcTag, "OnAddStream - " + std::to_string(m_handleId));
}

void RtcPcObserver::OnRemoveStream(rtc::scoped_refptr<webrtc::MediaStreamInterface>) {
    logCallback("qxrtc::RtcPcObserver::OnRemoveStream");
}

void RtcPcObserver::OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface>) {
    logCallback("qxrtc::RtcPcObserver::OnDataChannel");
}

// Logged only: the manager creates the offer itself after it has added the publisher's track.
void RtcPcObserver::OnRenegotiationNeeded() { logCallback("qxrtc::RtcPcObserver::OnRenegotiationNeeded"); }

void RtcPcObserver::OnIceConnectionChange(webrtc::PeerConnectionInterface::IceConnectionState newState) {
    logCallback("qxrtc::RtcPcObserver::OnIceConnectionChange");
    switch (newState) {
        case webrtc::PeerConnectionInterface::kIceConnectionConnected:
            writeLog(kLogInfo, kPcTag, tagged(m_handleId, "IceConnectionConnected"));
            if (m_handler != nullptr) {
                m_handler->onIceConnected(m_handleId);
            }
            break;
        case webrtc::PeerConnectionInterface::kIceConnectionFailed:
            writeLog(kLogError, kPcTag, tagged(m_handleId, "IceConnectionFailed"));
            if (m_handler != nullptr) {
                m_handler->onIceConnectionFailed(m_handleId);
            }
            break;
        // ICE can recover from this state by itself, so it is only logged; the reconnect hangs on
        // Failed.
        case webrtc::PeerConnectionInterface::kIceConnectionDisconnected:
            writeLog(kLogWarning, kPcTag, tagged(m_handleId, "IceConnectionDisonnected"));
            break;
        // Completed lands here too, so going from Connected to Completed does not report a second
        // connect. The state is logged as its number, for example 1 for checking.
        default:
            writeLog(
                kLogInfo, kPcTag,
                tagged(m_handleId, "IceConnectionState = ") + std::to_string(static_cast<int>(newState)));
            break;
    }
}

void RtcPcObserver::OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState) {
    logCallback("qxrtc::RtcPcObserver::OnIceGatheringChange");
}

void RtcPcObserver::OnIceCandidate(const webrtc::IceCandidateInterface* candidate) {
    logCallback("qxrtc::RtcPcObserver::OnIceCandidate");
    if (m_handler != nullptr) {
        m_handler->onIceCandidate(m_handleId, candidate);
    }
}

void RtcPcObserver::OnIceCandidatesRemoved(const std::vector<cricket::Candidate>& candidates) {
    logCallback("qxrtc::RtcPcObserver::OnIceCandidatesRemoved");
    if (m_handler != nullptr) {
        m_handler->onIceCandidateRemoved(candidates);
    }
}

void RtcPcObserver::OnIceConnectionReceivingChange(bool) {
    logCallback("qxrtc::RtcPcObserver::OnIceConnectionReceivingChange");
}

void RtcPcObserver::OnAddTrack(rtc::scoped_refptr<webrtc::RtpReceiverInterface>,
                               const std::vector<rtc::scoped_refptr<webrtc::MediaStreamInterface>>&) {
    logCallback("qxrtc::RtcPcObserver::OnAddTrack");
}

void RtcPcObserver::OnRemoveTrack(rtc::scoped_refptr<webrtc::RtpReceiverInterface>) {
    logCallback("qxrtc::RtcPcObserver::OnRemoveTrack");
}

void RtcCreateSDPObserver::OnSuccess(webrtc::SessionDescriptionInterface* desc) {
    // Takes ownership before anything else, so the early return below frees the description as
    // well.
    std::unique_ptr<webrtc::SessionDescriptionInterface> owned(desc);
    writeLog(kLogDebug, kSdpTag, tagged(m_context->handleId, "qxrtc::RtcCreateSDPObserver::OnSuccess"));
    if (m_context->handler == nullptr) {
        return;
    }
    // Read before the move, which empties the owner. The context gets a plain pointer; the object
    // lives on in the peer connection once the manager has passed it to SetLocalDescription.
    m_context->lastDescription = owned.get();
    m_context->handler->onCreateSdpSuccess(m_context->handleId, std::move(owned));
}

void RtcCreateSDPObserver::OnFailure(webrtc::RTCError) {
    writeLog(kLogError, kSdpTag, tagged(m_context->handleId, "qxrtc::RtcCreateSDPObserver::OnFailure"));
    if (m_context->handler != nullptr) {
        m_context->handler->onCreateSdpFailure(m_context->handleId, "RTCError");
    }
}

void RtcSetSDPObserver::OnSuccess() {
    writeLog(kLogDebug, kSdpTag, tagged(m_context->handleId, "qxrtc::RtcSetSDPObserver::OnSuccess"));
    if (m_context->handler != nullptr) {
        // WebRTC does not say here which description was set, so the last created one goes along.
        // On a subscriber the first success belongs to the gateway's offer, when no answer exists
        // and the pointer is still null.
        m_context->handler->onSetSdpSuccess(m_context->handleId, m_context->lastDescription);
    }
}

void RtcSetSDPObserver::OnFailure(webrtc::RTCError) {
    writeLog(kLogError, kSdpTag, tagged(m_context->handleId, "qxrtc::RtcSetSDPObserver::OnFailure"));
    if (m_context->handler != nullptr) {
        m_context->handler->onSetSdpFailure(m_context->handleId, "RTCError");
    }
}

}  // namespace qxrtc
