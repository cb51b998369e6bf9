// QuexonRtcSignal, session layer: connection, session create and destroy, transactions, keepalive
// and the inbound dispatcher. Replies and events are dispatched on the WebSocket service thread;
// records are copied out of the maps before any callback runs, because callbacks start new requests.
#include "sdk/signal/quexon_rtc_signal.h"

#include <random>
#include <utility>

#include "sdk/engine/engine_thread_scope.h"
#include "sdk/engine/json_parse.h"
#include "sdk/engine/qx_log.h"
#include "sdk/signal/janus_json.h"
#include "sdk/signal/stream_url_redaction.h"

namespace qxrtc {

namespace {

constexpr const char* kTag = "QuexonRtcSignal";
constexpr const char* kIdAlphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Must equal the length of kIdAlphabet (10 digits and 2 × 26 letters). The distribution includes
// both its bounds, so the highest index drawn is 61.
constexpr int kIdAlphabetSize = 62;
constexpr int kIdLength = 12;

// Seeded with the standard default, so every process draws the same sequence. Guarded by the
// client's maps mutex.
std::string drawTransactionId() {
    static std::mt19937 generator;
    static std::uniform_int_distribution<int> distribution(0, kIdAlphabetSize - 1);
    std::string id(kIdLength, '0');
    for (char& c : id) {
        c = kIdAlphabet[distribution(generator)];
    }
    return id;
}

}  // namespace

QuexonRtcSignal::QuexonRtcSignal() : m_qxWs(QuexonWebsocket::getInstance()) {
    // Without a transport the object still exists but cannot connect or send, which is why the
    // methods that use m_qxWs test it again.
    if (m_qxWs == nullptr) {
        writeLog(kLogError, kTag, "qxrtc::QuexonRtcSignal::QuexonRtcSignal: m_qxWs is null");
        return;
    }
    m_qxWs->setHandler(this);
}

QuexonRtcSignal::~QuexonRtcSignal() {
    // The keepalive goes first: it sends through the transport destroyed next.
    {
        std::lock_guard<std::mutex> lock(m_heartBeatMutex);
        // The service thread is still running at this point. With the flag cleared under the
        // mutex, a session reply handled now cannot start the timer again after stop().
        m_heartBeatAllowed = false;
        m_heartBeatTimer.stop();
    }
    if (m_qxWs != nullptr) {
        QuexonWebsocket::destroyInstance();
    }
}

void QuexonRtcSignal::setHandler(RtcEventHandler* handler) { m_handler = handler; }

void QuexonRtcSignal::setDisplay(std::string display) {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_display = std::move(display);
}

std::string QuexonRtcSignal::channelId() {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_channelId;
}

std::string QuexonRtcSignal::display() {
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_display;
}

void QuexonRtcSignal::doConnection(std::string host, int port, std::string channelId, std::uint64_t uid) {
    writeLog(kLogInfo, kTag, "qxrtc::QuexonRtcSignal::doConnection");
    writeLog(kLogInfo, kTag, "channelId = " + channelId);
    {
        std::lock_guard<std::mutex> lock(m_settingsMutex);
        m_channelId = std::move(channelId);
        // Copied, not moved, because host is still needed for the transport call at the end.
        m_host = host;
        m_port = port;
    }
    m_uid = uid;
    {
        std::lock_guard<std::mutex> lock(m_heartBeatMutex);
        // Must come before the transport connects: the session reply arrives on the service
        // thread, and startHeartBeat does nothing while this flag is false.
        m_heartBeatAllowed = true;
    }
    if (m_qxWs == nullptr) {
        writeLog(kLogError, kTag, "qxrtc::QuexonRtcSignal::doConnection: m_qxWs is null");
        return;
    }
    // Ends any earlier connection first, which is what lets reconnect use these same steps.
    m_qxWs->closeConnection();
    m_qxWs->doConnection(std::move(host), port, "janus-protocol");
}

void QuexonRtcSignal::reconnect(std::string host, int port, std::string channelId, std::uint64_t uid) {
    doConnection(std::move(host), port, std::move(channelId), uid);
}

void QuexonRtcSignal::closeConnection() {
    writeLog(kLogInfo, kTag, "qxrtc::QuexonRtcSignal::closeConnection");
    // Cleared before anything else, so events that arrive during the rest of the shutdown load
    // null and are not reported.
    m_handler = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mapsMutex);
        // A reply that arrives after this finds no entry in takeTransaction and is ignored, so its
        // callback does not run.
        m_transactions.clear();
        m_handles.clear();
        m_feeds.clear();
        m_subscribingFeeds.clear();
    }
    {
        // The maps mutex has to be released by now. stop() waits for the timer thread, and a
        // keepalive in progress takes the maps mutex in generateTransactionId, so holding it here
        // could block both threads for good.
        std::lock_guard<std::mutex> lock(m_heartBeatMutex);
        m_heartBeatAllowed = false;
        m_heartBeatTimer.stop();
    }
    if (m_qxWs == nullptr) {
        writeLog(kLogError, kTag, "qxrtc::QuexonRtcSignal::closeConnection: m_qxWs is null");
        return;
    }
    m_qxWs->closeConnection();
}

// The id is only compared with the pending requests, not reserved. It suits messages such as the
// keepalive that have no callback; a request that waits for a reply uses registerTransaction.
std::string QuexonRtcSignal::generateTransactionId() {
    std::lock_guard<std::mutex> lock(m_mapsMutex);
    std::string id = drawTransactionId();
    while (m_transactions.contains(id)) {
        id = drawTransactionId();
    }
    return id;
}

std::string QuexonRtcSignal::registerTransaction(JanusReplyCallback onSuccess, JanusReplyCallback onError) {
    std::lock_guard<std::mutex> lock(m_mapsMutex);
    std::string id = drawTransactionId();
    // The draw is repeated here instead of calling generateTransactionId, which would lock the
    // same non-recursive mutex a second time. Drawing and storing under one lock also keeps two
    // threads from claiming the same id.
    while (m_transactions.contains(id)) {
        id = drawTransactionId();
    }
    m_transactions[id] = JanusTransaction{id, std::move(onSuccess), std::move(onError)};
    return id;
}

std::optional<JanusTransaction> QuexonRtcSignal::takeTransaction(const std::string& transactionId) {
    std::lock_guard<std::mutex> lock(m_mapsMutex);
    // Finding and removing are one step under the lock, so a transaction's callbacks run for one
    // reply at most; a second reply with the same id gets nullopt. The caller runs the callback
    // after the lock is released, so it may register new requests.
    auto node = m_transactions.extract(transactionId);
    if (node.empty()) {
        return std::nullopt;
    }
    return std::move(node.mapped());
}

std::optional<JanusHandle> QuexonRtcSignal::findHandle(std::uint64_t handleId) {
    std::lock_guard<std::mutex> lock(m_mapsMutex);
    const auto it = m_handles.find(handleId);
    if (it == m_handles.end()) {
        return std::nullopt;
    }
    // Returns a copy made under the lock, so the caller can go on using the record and its
    // callbacks even if the map entry is changed or erased meanwhile.
    return it->second;
}

std::optional<JanusHandle> QuexonRtcSignal::findFeed(std::uint64_t feedId) {
    std::lock_guard<std::mutex> lock(m_mapsMutex);
    const auto it = m_feeds.find(feedId);
    if (it == m_feeds.end()) {
        return std::nullopt;
    }
    return it->second;
}

Json::Value QuexonRtcSignal::request(const char* janus, const std::string& transactionId,
                                     std::optional<std::uint64_t> handleId) {
    Json::Value message(Json::objectValue);
    message["janus"] = janus;
    message["transaction"] = transactionId;
    // The session id is read when the message is built, so a request is only meaningful once
    // onSessionCreated has stored one.
    message["session_id"] = Json::UInt64(m_sessionId.load());
    // The test is for an empty optional, not for zero: a caller that wants no handle_id in the
    // message passes std::nullopt.
    if (handleId) {
        message["handle_id"] = Json::UInt64(*handleId);
    }
    return message;
}

void QuexonRtcSignal::sendMsg(const Json::Value& message) {
    // The caller is not told that a message was dropped, so code that depends on a reply must make
    // sure the connection is up first.
    if (!m_connected) {
        writeLog(kLogWarning, kTag, "Can not send message while socket is not connected");
        return;
    }
    std::string text = JanusJson::write(message);
    if (m_qxWs == nullptr) {
        writeLog(kLogError, kTag, "qxrtc::QuexonRtcSignal::sendMsg: m_qxWs is null");
        return;
    }
    m_qxWs->sendMessage(std::move(text));
}

void QuexonRtcSignal::onConnected() {
    EngineThreadScope scope(EngineThread::kSignal);
    writeLog(kLogInfo, kTag, "qxrtc::QuexonRtcSignal::onConnected");
    // Set before createSession, because sendMsg drops messages while this is false.
    m_connected = true;
    // The pointer is loaded once and the local copy is tested and used. Loading it twice could
    // pass the test and then give null, since closeConnection clears it on another thread.
    if (RtcEventHandler* handler = m_handler.load()) {
        handler->onSignalConnected();
    }
    createSession();
}

void QuexonRtcSignal::onClosed() {
    EngineThreadScope scope(EngineThread::kSignal);
    writeLog(kLogInfo, kTag, "qxrtc::QuexonRtcSignal::onClosed");
    m_connected = false;
    if (RtcEventHandler* handler = m_handler.load()) {
        handler->onSignalClosed();
    }
}

void QuexonRtcSignal::onError() {
    EngineThreadScope scope(EngineThread::kSignal);
    writeLog(kLogError, kTag, "qxrtc::QuexonRtcSignal::onError");
    if (RtcEventHandler* handler = m_handler.load()) {
        // keepalive reports the same code 1 for a silent gateway, so the handler sees both as a
        // lost connection. Code 2 stands for a refused session.
        handler->onSignalError(1);
    }
}

void QuexonRtcSignal::createSession() {
    writeLog(kLogInfo, kTag, "qxrtc::QuexonRtcSignal::createSession");
    // Registered before the message is sent, so that a fast reply on the service thread always
    // finds its transaction.
    const std::string transactionId =
        registerTransaction([this](const Json::Value& reply) { onSessionCreated(reply); },
                            [this](const Json::Value&) {
                                writeLog(kLogWarning, kTag, "createSession: onError");
                                if (RtcEventHandler* handler = m_handler.load()) {
                                    handler->onSignalError(2);
                                }
                            });
    // Built by hand because request() would add a session_id, and no session exists yet for this
    // connection.
    Json::Value message(Json::objectValue);
    message["janus"] = "create";
    message["transaction"] = transactionId;
    sendMsg(message);
}

void QuexonRtcSignal::onSessionCreated(const Json::Value& reply) {
    writeLog(kLogInfo, kTag, "createSession: onSuccess");
    const Json::Value* data = JanusJson::readObject(reply, "data");
    const std::optional<std::uint64_t> sessionId =
        data != nullptr ? JanusJson::readId(*data, "id") : std::nullopt;
    // Without an id the flow ends here: the keepalive and the publisher handle both depend on the
    // session.
    if (!sessionId) {
        return;
    }
    // Must be stored before the next steps, since keepalive() and request() read it for the
    // messages they build.
    m_sessionId = *sessionId;
    writeLog(kLogInfo, kTag, "SessionId = " + std::to_string(*sessionId));
    if (m_connected) {
        startHeartBeat();
    }
    publisherCreateHandle();
}

void QuexonRtcSignal::destroySession(std::uint64_t sessionId, JanusReplyCallback onSuccess,
                                     JanusReplyCallback onError) {
    writeLog(kLogInfo, kTag, "qxrtc::QuexonRtcSignal::destroySession");
    const std::string transactionId = registerTransaction(std::move(onSuccess), std::move(onError));
    Json::Value message(Json::objectValue);
    message["janus"] = "destroy";
    message["transaction"] = transactionId;
    // Uses the id passed in, not m_sessionId, so the caller chooses which session is ended.
    message["session_id"] = Json::UInt64(sessionId);
    sendMsg(message);
}

void QuexonRtcSignal::startHeartBeat() {
    std::lock_guard<std::mutex> lock(m_heartBeatMutex);
    // Checked under the mutex that closeConnection holds while it clears the flag and stops the
    // timer. Whichever runs second therefore wins correctly: a start before the close is stopped,
    // a start after it is refused.
    if (!m_connected || !m_heartBeatAllowed) {
        return;
    }
    {
        // Taken inside m_heartBeatMutex; no code here takes the two in the opposite order. The
        // reset keeps a wait left over from an earlier connection from being counted against the
        // new session.
        std::lock_guard<std::mutex> keepaliveLock(m_keepaliveMutex);
        m_unackedSince.reset();  // a new session owes no ack yet
    }
    m_heartBeatTimer.setInterval([this] { keepalive(); }, m_heartBeatInterval * 1000, "HeartBeat");
}

void QuexonRtcSignal::stopHeartBeat() {
    std::lock_guard<std::mutex> lock(m_heartBeatMutex);
    m_heartBeatTimer.stop();
}

void QuexonRtcSignal::keepalive() {
    const auto now = std::chrono::steady_clock::now();
    bool lost = false;
    {
        std::lock_guard<std::mutex> lock(m_keepaliveMutex);
        // The time is that of the oldest unanswered keepalive, and later sends do not move it.
        // With ticks 10 s apart and the first unanswered send at 10 s, the ticks at 20 s and 30 s
        // see waits of 10 s and 20 s and send again; the tick at 40 s sees 30 s, which is at least
        // 25 s, and reports the loss.
        if (m_unackedSince && now - *m_unackedSince >= kKeepaliveAnswerTimeout) {
            lost = true;
            // Emptied so that one silence is reported once; if the timer goes on running, the next
            // tick starts a new wait.
            m_unackedSince.reset();
        } else if (!m_unackedSince) {
            // Set before the message goes out, so that its ack cannot arrive first and leave a
            // wait that was already answered.
            m_unackedSince = now;
        }
    }
    // The handler is called after the mutex is released, so onMessage can still process an ack in
    // the meantime. No keepalive is sent on this tick.
    if (lost) {
        writeLog(kLogError, kTag, "Should do reconnect because no ack from RTC server");
        if (RtcEventHandler* handler = m_handler.load()) {
            handler->onSignalError(1);
        }
        return;
    }
    Json::Value message(Json::objectValue);
    message["janus"] = "keepalive";
    message["session_id"] = Json::UInt64(m_sessionId.load());
    // No transaction is registered, because the answer is an ack, which onMessage handles without
    // looking up an id.
    message["transaction"] = generateTransactionId();
    sendMsg(message);
}

void QuexonRtcSignal::onMessage(std::string message) {
    EngineThreadScope scope(EngineThread::kSignal);
    // The text is logged only through redactGatewayMessage, here and in the failure branch below;
    // keep the raw message out of any new log line.
    writeLog(kLogInfo, kTag, "qxrtc::QuexonRtcSignal::onMessage\n" + redactGatewayMessage(message));
    const std::optional<Json::Value> parsed = parseJson(message);
    if (!parsed) {
        writeLog(kLogError, kTag, "Fail to parse json: " + redactGatewayMessage(message));
        return;
    }
    const std::optional<std::string> janus = JanusJson::readText(*parsed, "janus");
    if (!janus) {
        return;
    }
    if (*janus == "success" || *janus == "error") {
        replyReceived(*parsed, *janus == "success");
    } else if (*janus == "ack") {
        writeLog(kLogInfo, kTag, "Just an ack");
        std::lock_guard<std::mutex> lock(m_keepaliveMutex);
        m_unackedSince.reset();
    } else if (*janus == "being_kicked") {
        if (RtcEventHandler* handler = m_handler.load()) {
            handler->onSignalWarning(2002);
        }
    } else {
        eventReceived(*parsed, *janus);
    }
}

void QuexonRtcSignal::replyReceived(const Json::Value& message, bool success) {
    const std::optional<std::string> transactionId = JanusJson::readText(message, "transaction");
    if (!transactionId) {
        return;
    }
    // The record now belongs to this call, so its callback stays alive while it runs, even if
    // closeConnection clears the map. Unknown ids are ignored.
    const std::optional<JanusTransaction> transaction = takeTransaction(*transactionId);
    if (!transaction) {
        return;
    }
    const JanusReplyCallback& callback = success ? transaction->onSuccess : transaction->onError;
    if (callback) {
        callback(message);
    }
}

void QuexonRtcSignal::eventReceived(const Json::Value& message, const std::string& janus) {
    const std::optional<std::uint64_t> senderId = JanusJson::readId(message, "sender");
    if (!senderId) {
        return;
    }
    const std::optional<JanusHandle> sender = findHandle(*senderId);
    // Events for a handle that was never stored, or that closeConnection has already forgotten,
    // stop here.
    if (!sender) {
        writeLog(kLogWarning, kTag, "missing handle " + std::to_string(*senderId));
        return;
    }
    // Other kinds of message from a known handle are ignored without a log line.
    if (janus == "event") {
        pluginEvent(message, *sender);
    } else if (janus == "webrtcup") {
        if (RtcEventHandler* handler = m_handler.load()) {
            // The handler receives the gateway's handle id, not a user or feed id.
            handler->onJoinSuccess(*senderId);
        }
    }
}

// One event can carry several of these parts at once, so the blocks are checked one after another
// and not as alternatives. A "joined" event that also lists publishers is first passed to joined()
// and then leads to a subscription for each listed publisher.
void QuexonRtcSignal::pluginEvent(const Json::Value& message, const JanusHandle& sender) {
    const Json::Value* data = JanusJson::pluginData(message);
    if (data == nullptr) {
        return;
    }
    const std::optional<std::string> videoroom = JanusJson::readText(*data, "videoroom");
    // An empty optional compares unequal to any text, so data without a "videoroom" member matches
    // neither case.
    if (videoroom == "joined") {
        joined(*data, sender);
    } else if (videoroom == "pushstream") {
        pushState(*data);
    }

    if (const Json::Value* publishers = JanusJson::readArray(*data, "publishers")) {
        for (const Json::Value& publisher : *publishers) {
            const std::optional<std::uint64_t> id = JanusJson::readId(publisher, "id");
            const std::optional<std::string> publisherDisplay = JanusJson::readText(publisher, "display");
            // The list may name this client's own id, which is skipped so that it does not
            // subscribe to itself. Entries without a readable id or display are skipped too.
            if (id && publisherDisplay && *id != m_uid.load()) {
                subscriberCreateHandle(*id, *publisherDisplay);
            }
        }
    }

    // Only a numeric id counts. A text such as "ok" is not decimal, so readId gives nullopt and
    // the block is skipped.
    if (const std::optional<std::uint64_t> leaving = JanusJson::readId(*data, "leaving")) {
        // feed is a copy, so onLeaving may remove the stored record without destroying the
        // function that is running.
        if (std::optional<JanusHandle> feed = findFeed(*leaving)) {
            writeLog(kLogDebug, kTag, "leaving");
            if (feed->onLeaving) {
                feed->onLeaving(*feed);
            }
        }
    }

    // The jsep is read from the message itself, beside "plugindata", not from the plugin's data.
    // sender was copied before joined() ran, so changes made there to the stored record do not
    // show here.
    if (const Json::Value* jsep = JanusJson::readObject(message, "jsep")) {
        if (sender.onRemoteJsep) {
            sender.onRemoteJsep(sender, *jsep);
        }
    }

    // A plugin can refuse a request with an event instead of an "error" reply. Such an event takes
    // the pending transaction just as replyReceived does, so onError runs once, and it also gets
    // the whole message.
    const std::optional<std::string> error = JanusJson::readText(*data, "error");
    const std::optional<std::string> transactionId = JanusJson::readText(message, "transaction");
    if (error && transactionId) {
        if (const std::optional<JanusTransaction> transaction = takeTransaction(*transactionId)) {
            if (transaction->onError) {
                transaction->onError(message);
            }
        }
    }
}

}  // namespace qxrtc
