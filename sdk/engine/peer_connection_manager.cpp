// The engine's peer connections and the offer/answer exchange with the gateway. Log lines keep the
// engine's tag and operation names: to the log reader this is the engine's own work.
#include "sdk/engine/peer_connection_manager.h"

#include <api/rtc_error.h>

#include <chrono>
#include <utility>
#include <vector>

#include "sdk/engine/pc_observers.h"
#include "sdk/engine/qx_log.h"
#include "sdk/engine/sdp_opus_fmtp.h"

namespace qxrtc {

namespace {

// Keeps one record per Janus handle and drives its SDP exchange. A publisher gets a connection
// with the microphone track and creates an offer; the gateway's answer arrives later as a jsep. A
// subscriber starts from the gateway's offer and creates the answer. Results return through the
// observers as onCreateSdpSuccess and onSetSdpSuccess, which set the local description and then
// pass it to the engine link. The connection map changes on the RTC thread and under its mutex, so
// that thread can look up records without the lock while other threads must take it.
constexpr const char* kTag = "QuexonRtcEngineImpl";

// The steady clock does not jump when the wall clock is set, so differences between two readings
// are true durations. Its zero point is arbitrary: a single value means nothing as a time of day.
int64_t monotonicNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string name(const char* operation) { return std::string("qxrtc::QuexonRtcEngineImpl::") + operation; }

// For onLeaving and handle 7 this gives "qxrtc::QuexonRtcEngineImpl::onLeaving: [handleId](7)";
// withIds and withDisplay append their fields to it.
std::string withHandle(const char* operation, uint64_t handleId) {
    return name(operation) + ": [handleId](" + std::to_string(handleId) + ")";
}

std::string withIds(const char* operation, uint64_t handleId, uint64_t feedId) {
    return withHandle(operation, handleId) + " - [feedId](" + std::to_string(feedId) + ")";
}

std::string withDisplay(const char* operation, uint64_t handleId, uint64_t feedId,
                        const std::string& display) {
    return withHandle(operation, handleId) + " - [feedId](" + std::to_string(feedId) + ") - [display](" +
           display + ")";
}

void log(int level, const std::string& message) { writeLog(level, kTag, message); }

// Offer to receive audio only, with voice activity detection, RTP/RTCP mux and one simulcast layer.
webrtc::PeerConnectionInterface::RTCOfferAnswerOptions offerAnswerOptions() {
    webrtc::PeerConnectionInterface::RTCOfferAnswerOptions options;
    options.offer_to_receive_audio = 1;
    options.offer_to_receive_video = 0;
    options.voice_activity_detection = true;
    options.ice_restart = false;
    options.use_rtp_mux = true;
    options.num_simulcast_layers = 1;
    return options;
}

// The jsep's "sdp" as text: a string, or a number or boolean written as text.
std::optional<std::string> sdpOf(const Json::Value& jsep) {
    // The object check has to come first, because JsonCpp's isMember does not accept strings,
    // numbers or arrays.
    if (!jsep.isObject() || !jsep.isMember("sdp")) {
        return std::nullopt;
    }
    const Json::Value& sdp = jsep["sdp"];
    // Null, arrays and objects are refused here. asString would turn null into an empty text and
    // fail on the other two.
    if (!sdp.isString() && !sdp.isNumeric() && !sdp.isBool()) {
        return std::nullopt;
    }
    return sdp.asString();
}

}  // namespace

// The TURN credentials are read from the environment once, here; a later change of the variables
// does not reach this manager.
PeerConnectionManager::PeerConnectionManager(rtc::Thread* rtcThread, PcFactory& factory, PcEngineLink& link)
    : m_rtcThread(rtcThread),
      m_factory(factory),
      m_link(link),
      m_turnCredentials(TurnCredentials::fromEnvironment()) {}

// Closing waits for the RTC thread, so that thread must still be running when the manager is
// destroyed.
PeerConnectionManager::~PeerConnectionManager() { closeAll(); }

// Applies to connections created from now on; existing ones keep the configuration they were built
// with. Host and port change under one lock, so configuration() cannot pair a new host with an old
// port.
void PeerConnectionManager::setTurnServer(const std::string& host, int port) {
    std::lock_guard lock(m_turnMutex);
    m_turnHost = host;
    m_turnPort = port;
}

webrtc::PeerConnectionInterface::RTCConfiguration PeerConnectionManager::configuration() const {
    std::lock_guard lock(m_turnMutex);
    return peerConnectionConfig(m_turnHost, m_turnPort, m_turnCredentials);
}

// Takes no lock, so it belongs on the RTC thread, where records are added and removed. The pointer
// is good until the record is deleted there: use it within the current task and look it up again
// in the next one.
JanusConnection* PeerConnectionManager::findConnection(uint64_t handleId) const {
    const auto it = m_connections.find(handleId);
    return it != m_connections.end() ? it->second.get() : nullptr;
}

// Runs on the RTC thread. Returns false for a handle that already has a connection, which is left
// as it is, and when the factory could not be made.
bool PeerConnectionManager::createPeerConnection(uint64_t handleId, uint64_t feedId, bool isPublisher) {
    log(kLogInfo, withIds("createPeerConnection", handleId, feedId));
    {
        std::lock_guard lock(m_connectionsMutex);
        if (m_connections.count(handleId) != 0) {
            log(kLogWarning, "Try to create a PeerConnection is existed!!!");
            return false;
        }
    }
    if (!m_factory.factory()) {
        log(kLogError, "Fail to create peer connection factory!!!");
        return false;
    }
    if (createPeerConnectionInternal(handleId, feedId, isPublisher)) {
        return true;
    }
    log(kLogError, "Fail to create peer connection!!!");
    return false;
}

// The record is built outside the lock and registered under it: only this thread adds records, so the
// check cannot go stale, and WebRTC is never called with the lock held.
bool PeerConnectionManager::createPeerConnectionInternal(uint64_t handleId, uint64_t feedId,
                                                         bool isPublisher) {
    log(kLogInfo, withIds("createPeerConnectionInternal", handleId, feedId));
    {
        std::lock_guard lock(m_connectionsMutex);
        if (m_connections.count(handleId) != 0) {
            log(kLogError, "try to create a existed PeerConnection");
            return false;
        }
    }
    auto connection = std::make_unique<JanusConnection>(handleId, feedId);
    connection->observer = std::make_unique<RtcPcObserver>(connection.get());
    // Set before the peer connection exists, so that its very first events already reach the
    // manager.
    connection->observer->setHandler(this);

    // WebRTC keeps only a plain pointer to the observer. The observer must therefore outlive the
    // peer connection, which is why both live in one record and closeConnection drops the peer
    // connection first. On an error nothing has been registered yet, and the record is freed on
    // return.
    auto created = m_factory.factory()->CreatePeerConnectionOrError(
        configuration(), webrtc::PeerConnectionDependencies(connection->observer.get()));
    if (!created.ok()) {
        log(kLogError, "Fail to create PeerConnection");
        log(kLogError, created.error().message());
        return false;
    }
    connection->peerConnection = created.MoveValue();
    // The request observers share this context, so a request still pending when the record goes
    // away has something valid to read. It starts with this manager as handler and no created
    // description.
    connection->sdpContext = std::make_shared<SdpContext>(SdpContext{handleId, this, nullptr});
    connection->isPublisher = isPublisher;
    connection->createdAt = monotonicNanos();

    // Taken before the move into the map. The record itself does not move, and it is removed on
    // this same thread, so the pointer holds for the rest of the method without the lock.
    JanusConnection* record = connection.get();
    {
        std::lock_guard lock(m_connectionsMutex);
        m_connections.emplace(handleId, std::move(connection));
        // Overwrites an older entry, so a feed maps to its newest handle: feed 5 first on handle
        // 10 and then on handle 11 ends up at 11.
        m_uid2HandleId[feedId] = handleId;
    }
    if (!isPublisher) {
        return true;
    }
    if (!record->peerConnection->GetSenders().empty()) {
        log(kLogWarning, "already added tracks");
        return false;
    }
    // A publisher's track is the shared microphone track, so PcFactory::createLocalAudioTrack must
    // have run before. hasReceivedTrack stays false, and no level sink is attached to it here.
    record->track = m_factory.localAudioTrack();
    if (!record->peerConnection->AddTrack(record->track, {"QXRTCs"}).ok()) {
        log(kLogError, "Fail to add audio track to peerconnection");
        return false;
    }
    return true;
}

// Runs on the RTC thread with a record already taken out of the map. Both handlers are cleared
// before Close, so neither connection events nor pending description results reach the manager any
// more. The sink must be removed before the method ends, because receivedLevel is part of the
// record that is destroyed then. The track reference in the record keeps the track alive after the
// peer connection is released.
void PeerConnectionManager::closeConnection(std::unique_ptr<JanusConnection> connection) {
    connection->observer->setHandler(nullptr);
    connection->sdpContext->handler = nullptr;
    connection->peerConnection->Close();
    connection->peerConnection = nullptr;
    if (connection->hasReceivedTrack.exchange(false)) {
        connection->track->RemoveSink(&connection->receivedLevel);
    }
    connection->track = nullptr;
}

// Callable from other threads: it blocks until the RTC thread has closed the connection. An
// unknown handle is logged and changes nothing, so a second call for the same handle does no harm.
void PeerConnectionManager::deletePeerConnection(uint64_t handleId) {
    log(kLogInfo, withHandle("deletePeerConnection", handleId));
    m_rtcThread->BlockingCall([this, handleId] {
        std::unique_ptr<JanusConnection> connection;
        {
            std::lock_guard lock(m_connectionsMutex);
            const auto it = m_connections.find(handleId);
            if (it == m_connections.end()) {
                log(kLogWarning, "deletePeerConnection: not found PeerConnection");
                return;
            }
            // Under the lock the record only leaves the map. The closing happens after the lock is
            // released, so threads that read the map do not wait for WebRTC to shut the connection
            // down.
            connection = std::move(it->second);
            m_connections.erase(it);
            // A feed subscribed again may already map to its newer handle.
            const auto feed = m_uid2HandleId.find(connection->feedId);
            // Example: feed 5 moved from handle 10 to handle 11. Deleting 10 finds 11 in the map
            // and keeps the entry; deleting 11 removes it.
            if (feed != m_uid2HandleId.end() && feed->second == handleId) {
                m_uid2HandleId.erase(feed);
            }
        }
        closeConnection(std::move(connection));
    });
}

void PeerConnectionManager::closeAll() {
    m_rtcThread->BlockingCall([this] {
        ConnectionMap connections;
        {
            std::lock_guard lock(m_connectionsMutex);
            // The swap empties the shared map in one step, so other threads see no connections
            // from here on, while the records are closed one by one outside the lock.
            connections.swap(m_connections);
            m_uid2HandleId.clear();
        }
        for (auto& [handleId, connection] : connections) {
            closeConnection(std::move(connection));
        }
    });
}

// Stores the join time and returns the feed id with the whole milliseconds since the record was
// created; nullopt for an unknown handle. A record created at 2000000000 ns and joined at
// 2350900000 ns gives 350. onIceConnected writes the same connectedAt field, so the later of the
// two events stands.
std::optional<PeerConnectionManager::JoinedConnection> PeerConnectionManager::markJoined(uint64_t handleId) {
    std::lock_guard lock(m_connectionsMutex);
    const auto it = m_connections.find(handleId);
    if (it == m_connections.end()) {
        return std::nullopt;
    }
    JanusConnection& connection = *it->second;
    const int64_t now = monotonicNanos();
    connection.connectedAt = now;
    return JoinedConnection{connection.feedId, (now - connection.createdAt) / 1000000};
}

// Runs the work on the RTC thread and waits for it, so the caller's locals may be captured by
// reference. No lock is held meanwhile, which leaves the work free to call WebRTC. The record
// reference must not be kept after the work returns. False means the handle is unknown and the
// work did not run.
bool PeerConnectionManager::withConnection(uint64_t handleId,
                                           const std::function<void(JanusConnection&)>& work) {
    return m_rtcThread->BlockingCall([&] {
        JanusConnection* connection = findConnection(handleId);
        if (connection == nullptr) {
            return false;
        }
        work(*connection);
        return true;
    });
}

// The lock is held through all visits, so no record can disappear during one. A visit must not
// call methods that take this lock, nor wait for the RTC thread, which may itself be waiting for
// the lock. Returning false from the visit ends the walk.
void PeerConnectionManager::forEachConnection(const std::function<bool(JanusConnection&)>& visit) {
    std::lock_guard lock(m_connectionsMutex);
    for (auto& [handleId, connection] : m_connections) {
        if (!visit(*connection)) {
            return;
        }
    }
}

std::size_t PeerConnectionManager::connectionCount() const {
    std::lock_guard lock(m_connectionsMutex);
    return m_connections.size();
}

// Gives the newest handle of the feed, as createPeerConnectionInternal overwrites the entry when a
// feed is subscribed again.
std::optional<uint64_t> PeerConnectionManager::handleIdOfFeed(uint64_t feedId) const {
    std::lock_guard lock(m_connectionsMutex);
    const auto it = m_uid2HandleId.find(feedId);
    if (it == m_uid2HandleId.end()) {
        return std::nullopt;
    }
    return it->second;
}

// Creates the connection and then starts the offer, each as its own blocking task on the RTC
// thread. This returns before the offer exists; it arrives in onCreateSdpSuccess and reaches the
// engine link from onSetSdpSuccess once it is the local description.
void PeerConnectionManager::onPublisherJoined(uint64_t handleId, uint64_t feedId) {
    log(kLogInfo, withIds("onPublisherJoined", handleId, feedId));
    if (!m_rtcThread->BlockingCall([&] { return createPeerConnection(handleId, feedId, true); })) {
        log(kLogError, "onPublisherJoined: Fail to create PeerConnection");
        return;
    }
    log(kLogDebug, "create offer");
    m_rtcThread->BlockingCall([&] {
        // Looked up again, since another thread may have had the connection deleted between the
        // two tasks.
        JanusConnection* connection = findConnection(handleId);
        if (connection == nullptr) {
            log(kLogWarning, "onPublisherJoined: not found PeerConnection");
            return;
        }
        // The temporary reference ends with this statement; WebRTC takes its own and keeps the
        // observer alive until the result is delivered.
        connection->peerConnection->CreateOffer(
            rtc::make_ref_counted<RtcCreateSDPObserver>(connection->sdpContext).get(), offerAnswerOptions());
    });
}

void PeerConnectionManager::onPublisherRemoteJsep(uint64_t handleId, uint64_t feedId,
                                                  const Json::Value& jsep) {
    log(kLogInfo, withIds("onPublisherRemoteJsep", handleId, feedId));
    const std::optional<std::string> sdp = sdpOf(jsep);
    if (!sdp) {
        log(kLogWarning, "onPublisherRemoteJsep: not found sdp in json");
        return;
    }
    // The Opus parameters in a remote description state what the other side wants to receive, so
    // changing them in the gateway's answer, before it is parsed, shapes what our encoder sends.
    const std::string rewritten = applyOpusFmtp(*sdp, m_maxPlaybackRate, m_maxAverageBitrate, m_useDtx);
    std::unique_ptr<webrtc::SessionDescriptionInterface> answer =
        webrtc::CreateSessionDescription(webrtc::SdpType::kAnswer, rewritten);
    // Text handling and parsing are done on the calling thread; only the WebRTC call needs the RTC
    // thread. When the connection is gone, release() is not reached and the answer is freed here.
    m_rtcThread->BlockingCall([&] {
        JanusConnection* connection = findConnection(handleId);
        if (connection == nullptr) {
            log(kLogWarning, "onPublisherRemoteJsep: not found PeerConnection");
            return;
        }
        log(kLogWarning, "onPublisherRemoteJsep: SetRemoteDescription");
        connection->peerConnection->SetRemoteDescription(
            rtc::make_ref_counted<RtcSetSDPObserver>(connection->sdpContext).get(), answer.release());
    });
}

// The reverse of the publisher's flow: the connection is made only when the gateway's offer
// arrives. A jsep without a usable sdp stops before that, so no connection is created for it. A
// handle that already has a connection is refused by createPeerConnection, and the offer is then
// dropped.
void PeerConnectionManager::subscriberHandleRemoteJsep(uint64_t handleId, uint64_t feedId,
                                                       const std::string& display, const Json::Value& jsep) {
    log(kLogInfo, withDisplay("subscriberHandleRemoteJsep", handleId, feedId, display));
    const std::optional<std::string> sdp = sdpOf(jsep);
    if (!sdp) {
        log(kLogWarning, "subscriberHandleRemoteJsep: not found sdp in json");
        return;
    }
    std::unique_ptr<webrtc::SessionDescriptionInterface> offer =
        webrtc::CreateSessionDescription(webrtc::SdpType::kOffer, *sdp);
    if (!m_rtcThread->BlockingCall([&] { return createPeerConnection(handleId, feedId, false); })) {
        log(kLogError, "subscriberHandleRemoteJsep: fail to create PeerConnection");
        return;
    }
    m_rtcThread->BlockingCall([&] {
        JanusConnection* connection = findConnection(handleId);
        if (connection == nullptr) {
            log(kLogWarning, name("subscriberHandleRemoteJsep") + ": not found PeerConnection");
            return;
        }
        log(kLogInfo, "subscriberHandleRemoteJsep: SetRemoteDescription");
        // The answer is derived from the remote offer, so this call must come first. WebRTC works
        // through both requests in order, so CreateAnswer need not wait for the success callback.
        // Each request has its own observer, and both share the connection's context.
        connection->peerConnection->SetRemoteDescription(
            rtc::make_ref_counted<RtcSetSDPObserver>(connection->sdpContext).get(), offer.release());
        log(kLogInfo, "subscriberHandleRemoteJsep: CreateAnswer");
        connection->peerConnection->CreateAnswer(
            rtc::make_ref_counted<RtcCreateSDPObserver>(connection->sdpContext).get(), offerAnswerOptions());
    });
}

// Reports the user offline before the connection is deleted, because the feed id is taken from the
// record. The feedId argument is used for the log alone.
void PeerConnectionManager::onLeaving(uint64_t handleId, uint64_t feedId, const std::string& display) {
    log(kLogInfo, withDisplay("onLeaving", handleId, feedId, display));
    std::optional<uint64_t> storedFeedId;
    {
        std::lock_guard lock(m_connectionsMutex);
        const auto it = m_connections.find(handleId);
        if (it != m_connections.end()) {
            storedFeedId = it->second->feedId;
        }
    }
    // The id was copied out, so the link is called without the lock and may use the manager's
    // locking methods. A handle without a record reports nobody offline.
    if (storedFeedId) {
        m_link.userOffline(*storedFeedId, 0);
    } else {
        log(kLogWarning, "onLeaving: not found PeerConnection");
    }
    deletePeerConnection(handleId);
}

void PeerConnectionManager::onCreateSdpSuccess(uint64_t handleId,
                                               std::unique_ptr<webrtc::SessionDescriptionInterface> desc) {
    log(kLogInfo, withHandle("onCreateSdpSuccess", handleId));
    JanusConnection* connection = findConnection(handleId);
    if (connection == nullptr) {
        log(kLogError, "onCreateSdpSuccess: not found PeerConnection");
        return;
    }
    // Ownership passes to the peer connection, while the context still points at the same object
    // for onSetSdpSuccess. Setting the local description also lets ICE gathering begin, so
    // candidates follow through onIceCandidate.
    connection->peerConnection->SetLocalDescription(
        rtc::make_ref_counted<RtcSetSDPObserver>(connection->sdpContext).get(), desc.release());
}

// Works out which of the two set requests succeeded from the descriptions the connection now has.
// A publisher sets its local offer first, so no remote description means the offer was set and can
// be sent. A subscriber sets the remote offer first, so a local description means the answer was
// set. The other two cases are only logged, as nothing is left to send for them.
void PeerConnectionManager::onSetSdpSuccess(uint64_t handleId,
                                            const webrtc::SessionDescriptionInterface* desc) {
    log(kLogInfo, withHandle("onSetSdpSuccess", handleId));
    JanusConnection* connection = findConnection(handleId);
    if (connection == nullptr) {
        log(kLogError, "onSetSdpSuccess: not found PeerConnection");
        return;
    }
    if (connection->isPublisher) {
        if (connection->peerConnection->remote_description() == nullptr) {
            log(kLogInfo, "local SDP set successfully");
            onLocalDescription(handleId, desc);
        } else {
            log(kLogInfo, "remote SDP set successfully");
        }
    } else if (connection->peerConnection->local_description() != nullptr) {
        log(kLogInfo, "answer local sdp set successfully");
        onRemoteDescription(handleId, desc);
    } else {
        log(kLogInfo, "answer remote sdp set successfully");
    }
}

void PeerConnectionManager::onLocalDescription(uint64_t handleId,
                                               const webrtc::SessionDescriptionInterface* desc) {
    log(kLogInfo, withHandle("onLocalDescription", handleId));
    m_link.publisherCreateOffer(handleId, desc);
}

// What arrives here is the subscriber's own answer, the last description it created, and it goes
// out to the gateway. The pointer is borrowed from the connection.
void PeerConnectionManager::onRemoteDescription(uint64_t handleId,
                                                const webrtc::SessionDescriptionInterface* desc) {
    log(kLogInfo, withHandle("onRemoteDescription", handleId));
    m_link.subscriberCreateAnswer(handleId, desc);
}

void PeerConnectionManager::onIceCandidate(uint64_t handleId,
                                           const webrtc::IceCandidateInterface* candidate) {
    log(kLogInfo, withHandle("onIceCandidate", handleId));
    // A null candidate selects the end-of-candidates message instead of a candidate.
    const bool sent = candidate != nullptr ? m_link.trickleCandidate(handleId, candidate)
                                           : m_link.trickleCandidateComplete(handleId);
    if (!sent) {
        log(kLogError, "the websocket is not setted");
    }
}

void PeerConnectionManager::onIceCandidateRemoved(const std::vector<cricket::Candidate>&) {
    log(kLogInfo, name("onIceCandidateRemoved"));
}

// Logs how long the connection took from its creation in whole milliseconds: a difference of
// 1234567890 ns prints as 1234.
void PeerConnectionManager::onIceConnected(uint64_t handleId) {
    JanusConnection* connection = findConnection(handleId);
    if (connection == nullptr) {
        log(kLogInfo, "onIceConnected: not found PeerConnect");
        return;
    }
    const int64_t now = monotonicNanos();
    connection->connectedAt = now;
    log(kLogInfo, withHandle("onIceConnected", handleId) + " - [elpase](" +
                      std::to_string((now - connection->createdAt) / 1000000) + ")");
}

void PeerConnectionManager::onIceDisconnected(uint64_t handleId) {
    log(kLogWarning, withHandle("onIceDisconnected", handleId));
}

void PeerConnectionManager::onIceConnectionFailed(uint64_t handleId) {
    log(kLogError, withHandle("onIceConnectionFailed", handleId));
    // A connection closed with an earlier session may still report; only a live one reconnects.
    if (findConnection(handleId) == nullptr) {
        log(kLogWarning, "onIceConnectionFailed: not a connection of this session");
        return;
    }
    // Called without the connections lock and as the last step, so nothing here uses the record
    // after the link has begun to reconnect.
    m_link.reconnect();
}

void PeerConnectionManager::onPeerConnectionClosed() { log(kLogInfo, name("onPeerConnectionClosed")); }

void PeerConnectionManager::onPeerConnectionStatsReady(
    const rtc::scoped_refptr<const webrtc::RTCStatsReport>&) {
    log(kLogInfo, name("onPeerConnectionStatsReady"));
}

void PeerConnectionManager::onPeerConnectionError(std::string) {
    log(kLogInfo, name("onPeerConnectionError"));
}

void PeerConnectionManager::onRemoteRender(const JanusConnection&) { log(kLogInfo, name("onRemoteRender")); }

// Only logs: the exchange stops at this point, and the record stays in the map until
// deletePeerConnection or closeAll removes it. The same holds for onSetSdpFailure.
void PeerConnectionManager::onCreateSdpFailure(uint64_t handleId, const std::string& message) {
    log(kLogWarning, name("onCreateSdpFailure") + "[handleId](" + std::to_string(handleId) + ") - [error](" +
                         message + ")");
}

void PeerConnectionManager::onSetSdpFailure(uint64_t handleId, const std::string& message) {
    log(kLogWarning,
        name("onSetSdpFailure") + "[handleId](" + std::to_string(handleId) + ") - [error](" + message + ")");
}

}  // namespace qxrtc
