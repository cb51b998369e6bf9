// The engine's peer connections: one JanusConnection per Janus handle, created for the publisher's
// "joined" and for each subscriber offer, the offer/answer exchange with the gateway and the reactions to
// the observers' events. All peer-connection work runs on the RTC thread; calls from the WebSocket
// service thread (and the engine's teardown) hand their whole step to it and wait. The connection map is
// changed only on the RTC thread, under m_connectionsMutex, so the RTC thread reads it without the lock
// and other threads read it under the lock; no thread holds the lock while it waits for the RTC thread
// or calls out.
#pragma once

#include <json/json.h>
#include <rtc_base/thread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sdk/engine/janus_connection.h"
#include "sdk/engine/pc_engine_link.h"
#include "sdk/engine/pc_event_handler.h"
#include "sdk/engine/pc_factory.h"
#include "sdk/engine/peer_connection_config.h"

namespace qxrtc {

class PeerConnectionManager final : public PcEventHandler {
public:
    // What a join success needs to know of the handle's connection.
    struct JoinedConnection {
        uint64_t feedId;    // the connection's publisher id
        int64_t elapsedMs;  // from the connection's creation to now
    };

    // The thread, the factory and the link outlive the manager; the TURN credentials are read here.
    PeerConnectionManager(rtc::Thread* rtcThread, PcFactory& factory, PcEngineLink& link);
    ~PeerConnectionManager() override;

    // Any thread: the TURN server of the last accepted dispatch answer, used for connections made later.
    void setTurnServer(const std::string& host, int port);
    // Any thread: the Opus average bitrate of the answer rewrite (the audio profile).
    void setMaxAverageBitrate(int bitrate) { m_maxAverageBitrate = bitrate; }

    // RTC thread.
    bool createPeerConnection(uint64_t handleId, uint64_t feedId, bool isPublisher);
    // Any thread; waits for the RTC thread.
    void deletePeerConnection(uint64_t handleId);
    // Any thread; waits for the RTC thread. Closes and forgets every connection (the engine's teardown).
    void closeAll();
    // Any thread: stamps the handle's connection as connected now (the gateway's "webrtcup").
    std::optional<JoinedConnection> markJoined(uint64_t handleId);
    // Any thread; waits for the RTC thread and runs `work` there on the handle's connection. False when
    // the handle has none.
    bool withConnection(uint64_t handleId, const std::function<void(JanusConnection&)>& work);
    // Any thread but the RTC thread: `visit` on each connection in ascending handle-id order, under the
    // map's lock, until it returns false. `visit` must not call WebRTC or wait for the RTC thread.
    void forEachConnection(const std::function<bool(JanusConnection&)>& visit);
    // Any thread: number of connections.
    std::size_t connectionCount() const;
    // Any thread: handle id of the feed's connection.
    std::optional<uint64_t> handleIdOfFeed(uint64_t feedId) const;

    // WebSocket service thread; each waits for the RTC thread.
    void onPublisherJoined(uint64_t handleId, uint64_t feedId);
    void onPublisherRemoteJsep(uint64_t handleId, uint64_t feedId, const Json::Value& jsep);
    void subscriberHandleRemoteJsep(uint64_t handleId, uint64_t feedId, const std::string& display,
                                    const Json::Value& jsep);
    void onLeaving(uint64_t handleId, uint64_t feedId, const std::string& display);

    // PcEventHandler, RTC thread.
    void onLocalDescription(uint64_t handleId, const webrtc::SessionDescriptionInterface* desc) override;
    void onRemoteDescription(uint64_t handleId, const webrtc::SessionDescriptionInterface* desc) override;
    void onIceCandidate(uint64_t handleId, const webrtc::IceCandidateInterface* candidate) override;
    void onIceCandidateRemoved(const std::vector<cricket::Candidate>& candidates) override;
    void onIceConnected(uint64_t handleId) override;
    void onIceDisconnected(uint64_t handleId) override;
    void onIceConnectionFailed(uint64_t handleId) override;
    void onPeerConnectionClosed() override;
    void onPeerConnectionStatsReady(const rtc::scoped_refptr<const webrtc::RTCStatsReport>& reports) override;
    void onPeerConnectionError(std::string message) override;
    void onRemoteRender(const JanusConnection& connection) override;
    void onCreateSdpSuccess(uint64_t handleId,
                            std::unique_ptr<webrtc::SessionDescriptionInterface> desc) override;
    void onSetSdpSuccess(uint64_t handleId, const webrtc::SessionDescriptionInterface* desc) override;
    void onCreateSdpFailure(uint64_t handleId, const std::string& message) override;
    void onSetSdpFailure(uint64_t handleId, const std::string& message) override;

private:
    using ConnectionMap = std::map<uint64_t, std::unique_ptr<JanusConnection>>;

    // RTC thread.
    bool createPeerConnectionInternal(uint64_t handleId, uint64_t feedId, bool isPublisher);
    // RTC thread: the record of a handle, or null. No lock: only the RTC thread changes the map.
    JanusConnection* findConnection(uint64_t handleId) const;
    // RTC thread: detaches a connection that is out of the map, closes and destroys it.
    static void closeConnection(std::unique_ptr<JanusConnection> connection);
    webrtc::PeerConnectionInterface::RTCConfiguration configuration() const;

    rtc::Thread* const m_rtcThread;
    PcFactory& m_factory;
    PcEngineLink& m_link;
    const TurnCredentials m_turnCredentials;

    mutable std::mutex m_turnMutex;  // guards the TURN server
    std::string m_turnHost;
    int m_turnPort = 0;

    std::atomic<int> m_maxPlaybackRate{48000};
    std::atomic<int> m_maxAverageBitrate{128000};
    std::atomic<int> m_useDtx{0};

    mutable std::mutex m_connectionsMutex;  // guards m_connections and m_uid2HandleId
    ConnectionMap m_connections;
    std::map<uint64_t, uint64_t> m_uid2HandleId;  // feed id -> handle id
};

}  // namespace qxrtc
