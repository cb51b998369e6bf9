// QuexonRtcSignal, videoroom flows: the publisher handle (attach, create the room, join, publish the
// offer) and one subscriber handle per remote publisher (attach, join, answer the gateway's offer,
// detach when it leaves), the trickled candidates, and the joined event. Replies and events arrive on
// the WebSocket service thread; offers, answers and candidates come from the engine's RTC thread.
#include <api/jsep.h>

#include <utility>

#include "sdk/engine/qx_log.h"
#include "sdk/signal/janus_json.h"
#include "sdk/signal/quexon_rtc_signal.h"

namespace qxrtc {

namespace {

constexpr const char* kTag = "QuexonRtcSignal";
constexpr const char* kVideoroomPlugin = "janus.plugin.videoroom";
constexpr std::uint64_t kSameIdPublisherInUse = 436;
constexpr std::uint64_t kNoSuchRoom = 426;
constexpr std::int32_t kNoSuchSession = 458;

std::string handleText(std::uint64_t handleId) { return ": [handleId](" + std::to_string(handleId) + ")"; }

std::string handleFeedText(std::uint64_t handleId, std::uint64_t feedId) {
    return ": [handleId](" + std::to_string(handleId) + ") - [feedId](" + std::to_string(feedId) + ")";
}

const char* sdpTypeText(webrtc::SdpType type) {
    switch (type) {
        case webrtc::SdpType::kOffer:
            return "offer";
        case webrtc::SdpType::kPrAnswer:
            return "pranswer";
        case webrtc::SdpType::kAnswer:
            return "answer";
        default:
            return "";
    }
}

}  // namespace

Json::Value QuexonRtcSignal::jsepOf(const webrtc::SessionDescriptionInterface& description) const {
    std::string sdp;
    description.ToString(&sdp);
    Json::Value jsep(Json::objectValue);
    jsep["type"] = sdpTypeText(description.GetType());
    jsep["sdp"] = sdp;
    return jsep;
}

void QuexonRtcSignal::publisherCreateHandle() {
    writeLog(kLogInfo, kTag, "qxrtc::QuexonRtcSignal::publisherCreateHandle");
    const std::string transactionId = registerTransaction(
        [this](const Json::Value& reply) { onPublisherAttached(reply); },
        [](const Json::Value&) { writeLog(kLogError, kTag, "publisherCreateHandle: onError"); });
    Json::Value message = request("attach", transactionId, std::nullopt);
    message["plugin"] = kVideoroomPlugin;
    sendMsg(message);
}

void QuexonRtcSignal::onPublisherAttached(const Json::Value& reply) {
    const Json::Value* data = JanusJson::readObject(reply, "data");
    const std::optional<std::uint64_t> handleId =
        data != nullptr ? JanusJson::readId(*data, "id") : std::nullopt;
    if (!handleId) {
        writeLog(kLogWarning, kTag, "publisherCreateHandle: onSuccess - fail to parse jason");
        return;
    }
    JanusHandle publisher;
    publisher.handleId = *handleId;
    publisher.onJoined = [this](JanusHandle handle) {
        if (RtcEventHandler* handler = m_handler.load()) {
            handler->onPublisherJoined(handle.handleId, handle.feedId);
        }
    };
    publisher.onRemoteJsep = [this](JanusHandle handle, const Json::Value& jsep) {
        if (RtcEventHandler* handler = m_handler.load()) {
            handler->onPublisherRemoteJsep(std::move(handle), jsep);
        }
    };
    {
        std::lock_guard<std::mutex> lock(m_mapsMutex);
        m_handles[*handleId] = std::move(publisher);
    }
    publisherCreateRoom(*handleId);
    m_publisherHandleId = *handleId;
}

void QuexonRtcSignal::publisherCreateRoom(std::uint64_t handleId) {
    writeLog(kLogInfo, kTag, "qxrtc::QuexonRtcSignal::publisherCreateRoom" + handleText(handleId));
    const std::string transactionId = registerTransaction(
        [this, handleId](const Json::Value& reply) {
            writeLog(kLogInfo, kTag, "publisherCreateRoom: onSuccess");
            publisherJoinRoom(reply, handleId);
        },
        [](const Json::Value&) { writeLog(kLogWarning, kTag, "publisherCreateRoom: onError"); });
    Json::Value message = request("message", transactionId, handleId);
    message["body"]["request"] = "create";
    message["body"]["room"] = channelId();
    sendMsg(message);
}

void QuexonRtcSignal::publisherJoinRoom(const Json::Value& reply, std::uint64_t handleId) {
    writeLog(kLogInfo, kTag, "qxrtc::QuexonRtcSignal::publisherJoinRoom");
    const std::string room = channelId();
    if (const Json::Value* data = JanusJson::pluginData(reply)) {
        if (const std::optional<std::uint64_t> replyRoom = JanusJson::readId(*data, "room")) {
            const std::string replyRoomText = std::to_string(*replyRoom);
            if (replyRoomText != room) {
                writeLog(kLogError, kTag, "room is invalid, set to " + room + ", return " + replyRoomText);
                if (RtcEventHandler* handler = m_handler.load()) {
                    handler->onSignalError(0);
                }
                return;
            }
        }
    }
    const std::string transactionId = registerTransaction(
        [](const Json::Value&) { writeLog(kLogInfo, kTag, "publisherJoinRoom: onSuccess"); },
        [this, handleId](const Json::Value& error) { onPublisherJoinError(error, handleId); });
    Json::Value message = request("message", transactionId, handleId);
    Json::Value& body = message["body"];
    body["request"] = "join";
    body["room"] = room;
    body["ptype"] = "publisher";
    body["display"] = display();
    if (const std::uint64_t uid = m_uid.load(); uid != 0) {
        body["id"] = Json::UInt64(uid);
    }
    sendMsg(message);
}

void QuexonRtcSignal::onPublisherJoinError(const Json::Value& reply, std::uint64_t handleId) {
    writeLog(kLogError, kTag, "publisherJoinRoom: onError");
    const Json::Value* data = JanusJson::pluginData(reply);
    const std::optional<std::uint64_t> code =
        data != nullptr ? JanusJson::readId(*data, "error_code") : std::nullopt;
    if (!code) {
        return;
    }
    const std::optional<std::uint64_t> oldSessionId = JanusJson::readId(*data, "old_sessionId");
    if (*code == kSameIdPublisherInUse && oldSessionId.value_or(0) != 0) {
        destroySession(
            *oldSessionId,
            [this, handleId](const Json::Value& destroyed) {
                writeLog(kLogInfo, kTag, "destroy session successfully!");
                publisherJoinRoom(destroyed, handleId);
            },
            [this, handleId](const Json::Value& failed) {
                writeLog(kLogInfo, kTag, "Fail to destroy session!");
                const Json::Value* error = JanusJson::readObject(failed, "error");
                if (error != nullptr && JanusJson::readInteger(*error, "code") == kNoSuchSession) {
                    publisherJoinRoom(failed, handleId);
                }
            });
    } else if (*code == kSameIdPublisherInUse) {
        // No old session named: our id is held by a session the gateway has not let go of yet, such as
        // our own one cut off by the network. Left here, the line would hang without a word; the retry
        // policy joins again until the gateway has timed that session out.
        writeLog(kLogWarning, kTag, "publisherJoinRoom: the id is in use by another session");
        if (RtcEventHandler* handler = m_handler.load()) {
            handler->onSignalError(2);
        }
    } else if (*code == kNoSuchRoom) {
        publisherCreateRoom(handleId);
    }
}

void QuexonRtcSignal::joined(const Json::Value& data, JanusHandle sender) {
    if (const std::optional<std::uint64_t> id = JanusJson::readId(data, "id")) {
        sender.feedId = *id;
        m_uid = *id;
        if (sender.onJoined) {
            sender.onJoined(sender);
        }
    }
    if (JanusJson::readText(data, "sameUidPubDestroyed")) {
        writeLog(kLogWarning, kTag, "sameUidPubDestroyed");
        if (RtcEventHandler* handler = m_handler.load()) {
            handler->onSignalWarning(2001);
        }
    }
    const std::optional<std::string> pushUrl = JanusJson::readText(data, "psUrl");
    if (pushUrl && !pushUrl->empty()) {
        if (RtcEventHandler* handler = m_handler.load()) {
            handler->onRPSReceiveUrl(*pushUrl);
        }
        if (const std::optional<std::int32_t> type = JanusJson::readInteger(data, "psVolType")) {
            if (RtcEventHandler* handler = m_handler.load()) {
                handler->onRPSVolIndicateType(*type);
            }
        }
    }
}

void QuexonRtcSignal::publisherCreateOffer(std::uint64_t handleId,
                                           const webrtc::SessionDescriptionInterface& description) {
    writeLog(kLogInfo, kTag, "qxrtc::QuexonRtcSignal::publisherCreateOffer" + handleText(handleId));
    Json::Value message = request("message", generateTransactionId(), handleId);
    message["body"]["request"] = "configure";
    message["body"]["audio"] = true;
    message["body"]["video"] = false;
    message["jsep"] = jsepOf(description);
    sendMsg(message);
}

void QuexonRtcSignal::subscriberCreateHandle(std::uint64_t feedId, std::string display) {
    writeLog(kLogInfo, kTag,
             "qxrtc::QuexonRtcSignal::subscriberCreateHandle: [feedId](" + std::to_string(feedId) +
                 ") - [display](" + display + ")");
    {
        // Announced again ("joined" and an event, or two events): the first subscription stands.
        std::lock_guard<std::mutex> lock(m_mapsMutex);
        if (m_feeds.contains(feedId) || !m_subscribingFeeds.insert(feedId).second) {
            writeLog(kLogInfo, kTag, "subscriberCreateHandle: already subscribed");
            return;
        }
    }
    const std::string transactionId = registerTransaction(
        [this, feedId, display](const Json::Value& reply) { onSubscriberAttached(reply, feedId, display); },
        [this, feedId](const Json::Value&) {
            writeLog(kLogWarning, kTag, "onError: subscribeCreateHandle");
            std::lock_guard<std::mutex> lock(m_mapsMutex);
            m_subscribingFeeds.erase(feedId);
        });
    Json::Value message = request("attach", transactionId, std::nullopt);
    message["plugin"] = kVideoroomPlugin;
    sendMsg(message);
}

void QuexonRtcSignal::onSubscriberAttached(const Json::Value& reply, std::uint64_t feedId,
                                           const std::string& display) {
    writeLog(kLogInfo, kTag, "subscriberCreateHandle: onSuccess");
    const Json::Value* data = JanusJson::readObject(reply, "data");
    const std::optional<std::uint64_t> handleId =
        data != nullptr ? JanusJson::readId(*data, "id") : std::nullopt;
    if (!handleId) {
        std::lock_guard<std::mutex> lock(m_mapsMutex);
        m_subscribingFeeds.erase(feedId);
        return;
    }
    JanusHandle subscriber;
    subscriber.handleId = *handleId;
    subscriber.feedId = feedId;
    subscriber.display = display;
    subscriber.onRemoteJsep = [this](JanusHandle handle, const Json::Value& jsep) {
        if (RtcEventHandler* handler = m_handler.load()) {
            handler->subscriberHandleRemoteJsep(handle.handleId, handle.feedId, handle.display, jsep);
        }
    };
    subscriber.onLeaving = [this](JanusHandle handle) { subscriberOnLeaving(std::move(handle)); };
    {
        std::lock_guard<std::mutex> lock(m_mapsMutex);
        m_handles[*handleId] = subscriber;
        m_feeds[feedId] = subscriber;
        m_subscribingFeeds.erase(feedId);
    }
    subscriberJoinRoom(std::move(subscriber));
}

void QuexonRtcSignal::subscriberJoinRoom(JanusHandle handle) {
    writeLog(kLogInfo, kTag,
             "qxrtc::QuexonRtcSignal::subscriberJoinRoom" + handleFeedText(handle.handleId, handle.feedId));
    Json::Value message = request("message", generateTransactionId(), handle.handleId);
    Json::Value& body = message["body"];
    body["request"] = "join";
    body["room"] = channelId();
    body["ptype"] = "subscriber";
    body["feed"] = Json::UInt64(handle.feedId);
    sendMsg(message);
}

void QuexonRtcSignal::subscriberCreateAnswer(std::uint64_t handleId,
                                             const webrtc::SessionDescriptionInterface& answer) {
    writeLog(kLogInfo, kTag, "qxrtc::QuexonRtcSignal::subscriberCreateAnswer" + handleText(handleId));
    Json::Value message = request("message", generateTransactionId(), handleId);
    message["body"]["request"] = "start";
    message["body"]["room"] = channelId();
    message["jsep"] = jsepOf(answer);
    sendMsg(message);
}

void QuexonRtcSignal::subscriberOnLeaving(JanusHandle handle) {
    writeLog(kLogInfo, kTag,
             "qxrtc::QuexonRtcSignal::subscriberOnLeaving" + handleFeedText(handle.handleId, handle.feedId));
    if (RtcEventHandler* handler = m_handler.load()) {
        handler->onLeaving(handle.handleId, handle.feedId, handle.display);
    }
    sendMsg(request("detach", generateTransactionId(), handle.handleId));
    std::lock_guard<std::mutex> lock(m_mapsMutex);
    m_handles.erase(handle.handleId);
    m_feeds.erase(handle.feedId);
}

void QuexonRtcSignal::trickleCandidate(std::uint64_t handleId,
                                       const webrtc::IceCandidateInterface* candidate) {
    writeLog(kLogInfo, kTag, "qxrtc::QuexonRtcSignal::trickleCandidate" + handleText(handleId));
    std::string line;
    if (candidate == nullptr || !candidate->ToString(&line)) {
        writeLog(kLogError, kTag, "Fail to serialize iceCandidate");
        return;
    }
    Json::Value message = request("trickle", generateTransactionId(), handleId);
    message["candidate"]["candidate"] = line;
    message["candidate"]["sdpMid"] = candidate->sdp_mid();
    message["candidate"]["sdpMLineIndex"] = candidate->sdp_mline_index();
    sendMsg(message);
}

void QuexonRtcSignal::trickleCandidateComplete(std::uint64_t handleId) {
    writeLog(kLogInfo, kTag, "qxrtc::QuexonRtcSignal::trickleCandidateComplete" + handleText(handleId));
    Json::Value message = request("trickle", generateTransactionId(), handleId);
    message["candidate"]["completed"] = true;
    sendMsg(message);
}

}  // namespace qxrtc
