// JanusTransaction is one request sent to the Janus gateway that waits for its reply: the
// transaction id and the callbacks for a "success" or an "error" reply. Held by the Janus session
// client; the callbacks run on the WebSocket service thread.
#pragma once

#include <json/value.h>

#include <functional>
#include <string>

namespace qxrtc {

using JanusReplyCallback = std::function<void(const Json::Value& reply)>;

struct JanusTransaction {
    std::string transactionId;     // the request's "transaction" value
    JanusReplyCallback onSuccess;  // run for a "success" reply; may be empty
    JanusReplyCallback onError;    // run for an "error" reply or an error event naming it; may be empty
};

}  // namespace qxrtc
