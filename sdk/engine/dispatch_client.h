// One HTTP GET to the dispatch service with libcurl's easy interface: a 3-second limit on the whole
// transfer, no other options (no TLS, proxy, redirect or header settings), the body collected whole up
// to 64 KiB (a longer body fails the transfer). The HTTP status is not looked at: a body that comes with
// an error status is an answer like any other.
// Blocks the calling thread (the application's thread for a join, the message thread for a retry).
#pragma once

#include <string>

namespace qxrtc {

struct DispatchResponse {
    enum class Status {
        kOk,              // the transfer completed; body holds everything received
        kInitFailed,      // no easy handle
        kTransferFailed,  // any libcurl error, the timeout and a body past 64 KiB included
    };

    Status status = Status::kTransferFailed;
    std::string body;
};

class DispatchClient {
public:
    static DispatchResponse get(const std::string& url);
};

}  // namespace qxrtc
