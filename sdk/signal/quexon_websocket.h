// QuexonWebsocket is the SDK's WebSocket client: at most one plain (unencrypted) connection to the
// gateway, libwebsockets' event loop on a service thread of its own, outgoing text queued from any
// thread, state changes and received messages reported to one IWebsocketHandler on the service
// thread. It moves opaque text and knows nothing of JSON or Janus. One instance per process.
#pragma once

#include <libwebsockets.h>

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sdk/signal/i_websocket_handler.h"
#include "sdk/signal/message_reassembly.h"

namespace qxrtc {

// The libwebsockets callback of the "janus-protocol" protocol; reaches the transport through the
// process-wide instance; always returns 0.
int ws_callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, std::size_t len);

class QuexonWebsocket {
public:
    // The longest gateway message taken; a longer one ends the connection as a failure.
    static constexpr std::size_t kMaxMessageSize = 4 * 1024 * 1024;

    // The process-wide instance, created on first use. First called before any service thread runs.
    static QuexonWebsocket* getInstance();
    // Owner's thread: closes the connection and destroys the instance. Never from a handler call.
    static void destroyInstance();

    QuexonWebsocket(const QuexonWebsocket&) = delete;
    QuexonWebsocket& operator=(const QuexonWebsocket&) = delete;

    void setHandler(IWebsocketHandler* handler);

    // Owner's thread. 0: attempt started (onConnected or onError follows on the service thread);
    // 255: no library context; 254: the connection could not be started (onError already raised).
    int doConnection(std::string host, int port, std::string protocol);
    // Owner's thread, never from a handler call: ends the connection, joins the service thread and
    // discards what is still queued. Always 0.
    int closeConnection();
    // Any thread: queues one text message; dropped with a warning when no connection is usable.
    void sendMessage(std::string message);

    // Service thread body.
    void wsThreadRun();

private:
    friend int ws_callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, std::size_t len);

    QuexonWebsocket() = default;
    ~QuexonWebsocket() = default;

    // Service thread: the callback for the reasons that concern the connection.
    void handleCallback(lws* wsi, lws_callback_reasons reason, void* in, std::size_t len);
    void reportError();
    void forgetConnection(lws* wsi);
    // A message above the limit marks the connection to be closed and drops whatever else it brings.
    void receive(lws* wsi, const void* in, std::size_t len);
    void writeOne(lws* wsi);
    void requestWriteIfQueued();

    std::atomic<IWebsocketHandler*> m_handler{nullptr};
    std::unique_ptr<std::thread> m_thread;
    std::atomic<bool> m_running{false};
    lws_context* m_context = nullptr;  // written under m_queueMutex; senders wake the loop through it
    lws* m_wsi = nullptr;              // guarded by m_queueMutex
    std::deque<std::string> m_sendQueue;
    std::mutex m_queueMutex;

    // Service thread only: the frame under construction (headroom plus payload, grown on demand), the
    // pieces of a message not yet complete, and whether the connection refused a message and is closing.
    std::vector<unsigned char> m_sendBuffer;
    MessageReassembly m_reassembly{kMaxMessageSize};
    bool m_refusedMessage = false;
};

}  // namespace qxrtc
