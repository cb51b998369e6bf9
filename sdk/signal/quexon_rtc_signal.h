// QuexonRtcSignal is the SDK's client of the Janus gateway. It speaks the gateway's JSON protocol over
// the WebSocket transport, creates one Janus session per connection, keeps it alive with keepalives
// ("HeartBeat" timer), routes replies to the callbacks registered with each request, runs the videoroom
// publisher and subscriber flows and the RTMP push requests, and reports to the engine through
// RtcEventHandler.
//
// Threads: the engine's message thread connects and closes; the message and RTC threads send offers,
// answers, candidates and push requests; everything that arrives from the gateway, and every request a
// reply or an event leads to, runs on the transport's service thread; keepalives run on the timer
// thread. The maps and the transaction-id generator share one mutex, held only for each map operation
// or id draw and never while a callback, the handler or the transport is called. A publisher is
// subscribed once however often the gateway announces it: from the attach request until it leaves.
// The four transport callbacks mark the service thread for the engine (EngineThreadScope).
#pragma once

#include <json/value.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "sdk/signal/i_websocket_handler.h"
#include "sdk/signal/janus_handle.h"
#include "sdk/signal/janus_transaction.h"
#include "sdk/signal/quexon_websocket.h"
#include "sdk/signal/rtc_event_handler.h"
#include "sdk/signal/timer.h"

namespace webrtc {
class IceCandidateInterface;
class SessionDescriptionInterface;
}  // namespace webrtc

namespace qxrtc {

class QuexonRtcSignal : public IWebsocketHandler {
public:
    QuexonRtcSignal();
    ~QuexonRtcSignal() override;
    QuexonRtcSignal(const QuexonRtcSignal&) = delete;
    QuexonRtcSignal& operator=(const QuexonRtcSignal&) = delete;

    // Owner's thread, before each connection; cleared by closeConnection.
    void setHandler(RtcEventHandler* handler);
    void setDisplay(std::string display);

    // Message thread: opens a new connection to the gateway for the room; a new session follows.
    void doConnection(std::string host, int port, std::string channelId, std::uint64_t uid);
    // Message thread: the engine's retry; the same steps as doConnection.
    void reconnect(std::string host, int port, std::string channelId, std::uint64_t uid);
    // Message thread, never from a handler call: forgets handles and pending requests, stops the
    // keepalive and closes the transport.
    void closeConnection();

    void createSession();
    void destroySession(std::uint64_t sessionId, JanusReplyCallback onSuccess, JanusReplyCallback onError);
    // Any thread: sends one message as compact text; dropped with a warning while not connected.
    void sendMsg(const Json::Value& message);
    // Any thread: a fresh 12-character id that names no pending request.
    std::string generateTransactionId();

    void startHeartBeat();
    void stopHeartBeat();
    // Timer thread "HeartBeat": sends a keepalive; a keepalive left unanswered for
    // kKeepaliveAnswerTimeout counts as a lost connection, reported as a transport error.
    void keepalive();

    // IWebsocketHandler, service thread.
    void onConnected() override;
    void onClosed() override;
    void onMessage(std::string message) override;
    void onError() override;

    // Videoroom publisher flow (service thread, except publisherCreateOffer on the RTC thread).
    void publisherCreateHandle();
    void publisherCreateRoom(std::uint64_t handleId);
    void publisherJoinRoom(const Json::Value& reply, std::uint64_t handleId);
    void publisherCreateOffer(std::uint64_t handleId, const webrtc::SessionDescriptionInterface& description);

    // Videoroom subscriber flow (service thread, except subscriberCreateAnswer on the RTC thread).
    void subscriberCreateHandle(std::uint64_t feedId, std::string display);
    void subscriberJoinRoom(JanusHandle handle);
    void subscriberCreateAnswer(std::uint64_t handleId, const webrtc::SessionDescriptionInterface& answer);
    void subscriberOnLeaving(JanusHandle handle);

    // RTC thread: local ICE candidates; a null candidate cannot be sent.
    void trickleCandidate(std::uint64_t handleId, const webrtc::IceCandidateInterface* candidate);
    void trickleCandidateComplete(std::uint64_t handleId);

    // Any thread: push requests on the publisher handle. 0 when sent; -4 for an empty URL. The bit
    // rate, sample rate and channel count are not part of the request.
    int addPushRtmpStreamUrl(const std::string& url, int bitRate, int sampleRate, int channel,
                             int volIndicateType);
    int removePushRtmpStreamUrl();

private:
    // Draws an id and stores the pending request under it, in one step.
    std::string registerTransaction(JanusReplyCallback onSuccess, JanusReplyCallback onError);
    std::optional<JanusTransaction> takeTransaction(const std::string& transactionId);
    std::optional<JanusHandle> findHandle(std::uint64_t handleId);
    std::optional<JanusHandle> findFeed(std::uint64_t feedId);
    // A request carrying the session id, the transaction and, when not 0, the handle id.
    Json::Value request(const char* janus, const std::string& transactionId,
                        std::optional<std::uint64_t> handleId);
    Json::Value jsepOf(const webrtc::SessionDescriptionInterface& description) const;

    void onSessionCreated(const Json::Value& reply);
    void onPublisherAttached(const Json::Value& reply);
    void onPublisherJoinError(const Json::Value& reply, std::uint64_t handleId);
    void onSubscriberAttached(const Json::Value& reply, std::uint64_t feedId, const std::string& display);
    void replyReceived(const Json::Value& message, bool success);
    void eventReceived(const Json::Value& message, const std::string& janus);
    void pluginEvent(const Json::Value& message, const JanusHandle& sender);
    void joined(const Json::Value& data, JanusHandle sender);
    void pushState(const Json::Value& data);

    std::string channelId();
    std::string display();

    std::string m_host;
    int m_port = 0;
    std::string m_channelId;
    std::string m_display = "qxrtc-win";
    std::mutex m_settingsMutex;  // guards m_host, m_port, m_channelId and m_display

    std::atomic<std::uint64_t> m_uid{0};
    std::atomic<RtcEventHandler*> m_handler{nullptr};
    QuexonWebsocket* m_qxWs = nullptr;
    std::atomic<bool> m_connected{false};
    std::atomic<std::uint64_t> m_sessionId{0};
    std::atomic<std::uint64_t> m_publisherHandleId{0};

    // Guards the maps and the set of every client and the process-wide transaction-id generator.
    inline static std::mutex m_mapsMutex;
    std::map<std::string, JanusTransaction> m_transactions;
    std::map<std::uint64_t, JanusHandle> m_handles;
    std::map<std::uint64_t, JanusHandle> m_feeds;
    std::set<std::uint64_t> m_subscribingFeeds;  // feeds whose subscriber handle is being attached

    Timer m_heartBeatTimer;
    // Orders starting and stopping the keepalive: a session reply handled while the connection is
    // being closed must not start it again. Held while the timer thread is joined; the keepalive task
    // never takes it.
    std::mutex m_heartBeatMutex;
    bool m_heartBeatAllowed = false;  // guarded by m_heartBeatMutex
    int m_heartBeatInterval = 10;
    // A frozen gateway keeps its TCP connection open and answers nothing: no close ever tells. Past
    // this, the line is as good as lost (the gateway's own session time-out is 60 s).
    static constexpr std::chrono::seconds kKeepaliveAnswerTimeout{25};
    // When the oldest keepalive still waiting for an ack was sent; empty while none waits. Any ack
    // shows the gateway alive and empties it.
    std::mutex m_keepaliveMutex;
    std::optional<std::chrono::steady_clock::time_point> m_unackedSince;  // guarded by m_keepaliveMutex
};

}  // namespace qxrtc
