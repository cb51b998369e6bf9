// RtcEventHandler is how the Janus session client reports to the engine: connection state, the
// videoroom flow (joins, remote descriptions, leaving publishers, media up) and the push results.
// Every call arrives on the WebSocket service thread; the implementation must not close the
// signalling client's transport from it.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>

#include "sdk/signal/janus_handle.h"

namespace qxrtc {

class RtcEventHandler {
public:
    virtual ~RtcEventHandler() = default;

    // The publisher handle's "joined" event; feedId is the own publisher id the gateway confirmed.
    virtual void onPublisherJoined(std::uint64_t handleId, std::uint64_t feedId) = 0;
    // An event on the publisher handle carried a jsep (the gateway's answer).
    virtual void onPublisherRemoteJsep(JanusHandle handle, const Json::Value& jsep) = 0;
    // An event on a subscriber handle carried a jsep (the gateway's offer).
    virtual void subscriberHandleRemoteJsep(std::uint64_t handleId, std::uint64_t feedId, std::string display,
                                            const Json::Value& jsep) = 0;
    // A subscribed publisher left; raised before its handle is detached.
    virtual void onLeaving(std::uint64_t handleId, std::uint64_t feedId, std::string display) = 0;
    // "webrtcup": the media path of the handle is up.
    virtual void onJoinSuccess(std::uint64_t handleId) = 0;
    // The WebSocket opened.
    virtual void onSignalConnected() = 0;
    // The transport reported a close (the WebSocket transport reports every end through onSignalError).
    virtual void onSignalClosed() = 0;
    // 1: the transport failed; 2: the session could not be created, or the join found our id held by a
    // session the gateway names no way to end; 0: the gateway's room differs.
    virtual void onSignalError(int code) = 0;
    // 2001: a publisher with the same id was destroyed; 2002: being kicked.
    virtual void onSignalWarning(int code) = 0;
    // Push results and settings reported by the gateway.
    virtual void onRPSAddSuccess() = 0;
    virtual void onRPSRemoveSuccess() = 0;
    // 400: initialisation failed; 401: sending failed; 402: add refused.
    virtual void onRPSError(int code) = 0;
    virtual void onRPSReceiveUrl(std::string url) = 0;
    virtual void onRPSVolIndicateType(int type) = 0;
};

}  // namespace qxrtc
