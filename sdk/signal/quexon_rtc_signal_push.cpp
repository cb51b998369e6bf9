// QuexonRtcSignal, RTMP push: the start and stop requests on the publisher handle (any thread) and
// the gateway's push-state events (WebSocket service thread). The gateway's answer is the only sign
// of whether a push works.
#include "sdk/engine/qx_log.h"
#include "sdk/signal/janus_json.h"
#include "sdk/signal/quexon_rtc_signal.h"

namespace qxrtc {

namespace {

constexpr const char* kTag = "QuexonRtcSignal";

}  // namespace

int QuexonRtcSignal::addPushRtmpStreamUrl(const std::string& url, int /*bitRate*/, int /*sampleRate*/,
                                          int /*channel*/, int volIndicateType) {
    writeLog(kLogInfo, kTag, "qxrtc::QuexonRtcSignal::addPushRtmpStreamUrl");
    if (url.empty()) {
        writeLog(kLogWarning, kTag, "url is empty!");
        return -4;
    }
    Json::Value message = request("message", generateTransactionId(), m_publisherHandleId.load());
    Json::Value& body = message["body"];
    body["request"] = "configure";
    body["push_stream"] = true;
    body["ps_url"] = url;
    body["volIndicateType"] = volIndicateType;
    sendMsg(message);
    return 0;
}

int QuexonRtcSignal::removePushRtmpStreamUrl() {
    writeLog(kLogInfo, kTag, "qxrtc::QuexonRtcSignal::removePushRtmpStreamUrl");
    Json::Value message = request("message", generateTransactionId(), m_publisherHandleId.load());
    message["body"]["request"] = "configure";
    message["body"]["push_stream"] = false;
    sendMsg(message);
    return 0;
}

void QuexonRtcSignal::pushState(const Json::Value& data) {
    const std::optional<std::string> configured = JanusJson::readText(data, "configured");
    if (!configured) {
        return;
    }
    RtcEventHandler* handler = m_handler.load();
    if (*configured == "add_ok") {
        const std::optional<std::string> pushUrl = JanusJson::readText(data, "psUrl");
        if (pushUrl && !pushUrl->empty()) {
            if (handler != nullptr) {
                handler->onRPSReceiveUrl(*pushUrl);
            }
            const std::optional<std::int32_t> type = JanusJson::readInteger(data, "psVolType");
            if (type && handler != nullptr) {
                handler->onRPSVolIndicateType(*type);
            }
        }
        if (handler != nullptr) {
            handler->onRPSAddSuccess();
        }
    } else if (*configured == "add_nok") {
        if (handler != nullptr) {
            handler->onRPSError(402);
        }
    } else if (*configured == "remove_ok") {
        if (handler != nullptr) {
            handler->onRPSRemoveSuccess();
        }
    } else if (*configured == "send_fail") {
        if (handler != nullptr) {
            handler->onRPSError(401);
        }
    } else if (*configured == "init_fail") {
        if (handler != nullptr) {
            handler->onRPSError(400);
        }
    } else {
        writeLog(kLogWarning, kTag, "undefined cfgInfo");
    }
}

}  // namespace qxrtc
