// QuexonWebsocket: libwebsockets client on its own service thread ("ws_service"). Other threads only
// touch the send queue and wake the loop with lws_cancel_service, the one library call documented as
// safe from a foreign thread; the loop then asks for a writeable callback. Writes and the reassembly
// of fragmented messages happen on the service thread alone, so their buffers need no lock.
#include "sdk/signal/quexon_websocket.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>

#include "sdk/engine/qx_log.h"
#include "sdk/signal/stream_url_redaction.h"

namespace qxrtc {

namespace {

constexpr const char* kTag = "QuexonWebsocket";
constexpr int kServiceTimeoutMs = 250;
constexpr int kContextTimeoutSecs = 5;
// Room for the usual message; grown for longer ones (SDP offers exceed it).
constexpr std::size_t kInitialSendBufferSize = 4096;

std::atomic<QuexonWebsocket*> g_instance{nullptr};

const lws_protocols kProtocols[] = {
    {"janus-protocol", ws_callback, 0, 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

// The library's own errors and warnings go to the SDK log instead of stderr.
void libraryLogLine(int level, const char* line) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    writeLog(level == LLL_ERR ? kLogError : kLogWarning, kTag, "libwebsockets: " + text);
}

}  // namespace

QuexonWebsocket* QuexonWebsocket::getInstance() {
    QuexonWebsocket* instance = g_instance.load();
    if (instance == nullptr) {
        lws_set_log_level(LLL_ERR | LLL_WARN, libraryLogLine);
        auto* created = new QuexonWebsocket();
        if (g_instance.compare_exchange_strong(instance, created)) {
            instance = created;
        } else {
            delete created;
        }
    }
    return instance;
}

void QuexonWebsocket::destroyInstance() {
    QuexonWebsocket* instance = g_instance.load();
    if (instance == nullptr) {
        return;
    }
    instance->closeConnection();
    delete instance;
    g_instance = nullptr;
}

void QuexonWebsocket::setHandler(IWebsocketHandler* handler) { m_handler = handler; }

int QuexonWebsocket::doConnection(std::string host, int port, std::string protocol) {
    writeLog(kLogInfo, kTag, "doConnection");

    lws_context_creation_info info;
    std::memset(&info, 0, sizeof(info));
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = kProtocols;
    info.gid = -1;
    info.uid = -1;
    info.options = 0;
    info.user = this;
    info.timeout_secs = kContextTimeoutSecs;
    lws_context* context = lws_create_context(&info);
    if (context == nullptr) {
        writeLog(kLogError, kTag, "onError");
        reportError();
        m_running = false;
        return 255;
    }

    const std::string origin = host + ":" + std::to_string(port);
    lws_client_connect_info connectInfo;
    std::memset(&connectInfo, 0, sizeof(connectInfo));
    connectInfo.context = context;
    connectInfo.address = host.c_str();
    connectInfo.port = port;
    connectInfo.ssl_connection = 0;
    connectInfo.path = "/";
    connectInfo.host = host.c_str();
    connectInfo.origin = origin.c_str();
    connectInfo.protocol = protocol.c_str();
    connectInfo.ietf_version_or_minus_one = -1;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_context = context;
    }
    lws* wsi = lws_client_connect_via_info(&connectInfo);
    if (wsi == nullptr) {
        writeLog(kLogError, kTag, "lws_client_connect_via_info return null");
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            m_context = nullptr;
        }
        lws_cancel_service(context);
        lws_context_destroy(context);
        reportError();
        m_running = false;
        return 254;
    }
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_wsi = wsi;
    }
    m_reassembly.reset();
    m_refusedMessage = false;
    m_running = true;
    m_thread = std::make_unique<std::thread>(&QuexonWebsocket::wsThreadRun, this);
    return 0;
}

int QuexonWebsocket::closeConnection() {
    writeLog(kLogInfo, kTag, "closeConnection");
    m_running = false;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_sendQueue.clear();
        // The library computes its own poll timeout and ignores the one given to lws_service, so
        // the loop is woken to see the cleared flag.
        if (m_context != nullptr) {
            lws_cancel_service(m_context);
        }
    }
    if (m_thread && m_thread->joinable()) {
        m_thread->join();
    }
    m_thread.reset();
    lws_context* context = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_wsi = nullptr;
        context = m_context;
        m_context = nullptr;
    }
    if (context != nullptr) {
        lws_context_destroy(context);
    }
    return 0;
}

void QuexonWebsocket::sendMessage(std::string message) {
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (m_running && m_wsi != nullptr) {
            m_sendQueue.push_back(std::move(message));
            lws_cancel_service(m_context);
            return;
        }
    }
    writeLog(kLogWarning, kTag, "no send message: " + redactGatewayMessage(message));
}

void QuexonWebsocket::wsThreadRun() {
    pthread_setname_np(pthread_self(), "ws_service");
    writeLog(kLogInfo, kTag, "wsThreadRun: start");
    if (m_context == nullptr) {
        writeLog(kLogInfo, kTag, "wsThreadRun: m_context is null");
        return;
    }
    while (m_running) {
        lws_service(m_context, kServiceTimeoutMs);
    }
    lws_cancel_service(m_context);
}

int ws_callback(lws* wsi, lws_callback_reasons reason, void* /*user*/, void* in, std::size_t len) {
    QuexonWebsocket* instance = QuexonWebsocket::getInstance();
    if (instance == nullptr) {
        writeLog(kLogError, kTag, "ws_callback: QuexonWebsocket::getInstance() is nullptr");
        return 0;
    }
    if (!instance->m_running) {
        writeLog(kLogWarning, kTag, "ws_callback: not running - " + std::to_string(static_cast<int>(reason)));
        return 0;
    }
    instance->handleCallback(wsi, reason, in, len);
    return 0;
}

void QuexonWebsocket::handleCallback(lws* wsi, lws_callback_reasons reason, void* in, std::size_t len) {
    switch (reason) {
        case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
            writeLog(kLogError, kTag, "ws_callback: LWS_CALLBACK_CLIENT_CONNECTION_ERROR");
            forgetConnection(wsi);
            reportError();
            break;
        case LWS_CALLBACK_CLIENT_ESTABLISHED:
            writeLog(kLogInfo, kTag, "ws_callback: LWS_CALLBACK_CLIENT_ESTABLISHED");
            if (IWebsocketHandler* handler = m_handler.load()) {
                handler->onConnected();
            }
            break;
        case LWS_CALLBACK_CLOSED:
            writeLog(kLogError, kTag, "ws_callback: LWS_CALLBACK_CLOSED");
            forgetConnection(wsi);
            reportError();
            break;
        case LWS_CALLBACK_CLIENT_RECEIVE:
            receive(wsi, in, len);
            break;
        case LWS_CALLBACK_CLIENT_WRITEABLE:
            writeLog(kLogDebug, kTag, "ws_callback: LWS_CALLBACK_CLIENT_WRITEABLE");
            writeOne(wsi);
            break;
        case LWS_CALLBACK_PROTOCOL_DESTROY:
            writeLog(kLogError, kTag, "ws_callback: LWS_CALLBACK_PROTOCOL_DESTROY");
            reportError();
            break;
        case LWS_CALLBACK_WSI_DESTROY:
            writeLog(kLogInfo, kTag, "ws_callback: LWS_CALLBACK_DESTROY");
            forgetConnection(wsi);
            reportError();
            break;
        case LWS_CALLBACK_GET_THREAD_ID:
        case LWS_CALLBACK_CHANGE_MODE_POLL_FD:
        case LWS_CALLBACK_LOCK_POLL:
        case LWS_CALLBACK_UNLOCK_POLL:
            break;
        case LWS_CALLBACK_EVENT_WAIT_CANCELLED:
            // A sender woke the loop: its message waits in the queue.
            requestWriteIfQueued();
            break;
        case LWS_CALLBACK_CLOSED_CLIENT_HTTP:
        case LWS_CALLBACK_CLIENT_CLOSED:
            writeLog(kLogInfo, kTag, "ws_callback: LWS_CALLBACK_CLOSED_CLIENT_HTTP");
            forgetConnection(wsi);
            reportError();
            break;
        default:
            writeLog(kLogInfo, kTag, "ws_callback: reason - " + std::to_string(static_cast<int>(reason)));
            break;
    }
}

void QuexonWebsocket::reportError() {
    if (IWebsocketHandler* handler = m_handler.load()) {
        handler->onError();
    }
}

void QuexonWebsocket::forgetConnection(lws* wsi) {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (wsi == m_wsi) {
        m_wsi = nullptr;
    }
}

void QuexonWebsocket::receive(lws* wsi, const void* in, std::size_t len) {
    if (m_refusedMessage) {
        return;
    }
    const bool last = lws_is_final_fragment(wsi) != 0 && lws_remaining_packet_payload(wsi) == 0;
    switch (m_reassembly.add(static_cast<const char*>(in), len, last)) {
        case MessageReassembly::Result::Incomplete:
            return;
        case MessageReassembly::Result::TooLarge:
            // Not closed by a non-zero return: libwebsockets 4.1 goes on parsing the rest of a long
            // frame it has buffered on the connection it just freed. Killed at the library's next
            // timeout check instead, the end reaches the handler as onError like any other failure.
            writeLog(kLogError, kTag,
                     "ws_callback: a message above " + std::to_string(kMaxMessageSize) +
                         " bytes ends the connection");
            m_refusedMessage = true;
            lws_close_reason(wsi, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE, nullptr, 0);
            lws_set_timeout(wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
            return;
        case MessageReassembly::Result::Complete:
            break;
    }
    std::string message = m_reassembly.takeMessage();
    writeLog(kLogDebug, kTag, "ws_callback: LWS_CALLBACK_CLIENT_RECEIVE");
    writeLog(kLogDebug, kTag, redactGatewayMessage(message));
    if (IWebsocketHandler* handler = m_handler.load()) {
        handler->onMessage(std::move(message));
    }
}

void QuexonWebsocket::writeOne(lws* wsi) {
    std::string message;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (!m_sendQueue.empty()) {
            message = std::move(m_sendQueue.front());
            m_sendQueue.pop_front();
        }
    }
    if (!message.empty()) {
        writeLog(kLogInfo, kTag, redactGatewayMessage(message));
        const std::size_t frameSize = LWS_PRE + message.size();
        if (m_sendBuffer.size() < frameSize) {
            m_sendBuffer.resize(std::max(frameSize, kInitialSendBufferSize));
        }
        std::memcpy(m_sendBuffer.data() + LWS_PRE, message.data(), message.size());
        const int written = lws_write(wsi, m_sendBuffer.data() + LWS_PRE, message.size(), LWS_WRITE_TEXT);
        if (written < 0 || static_cast<std::size_t>(written) < message.size()) {
            writeLog(kLogError, kTag, "ws_callback: Fail to send websocket message");
        }
    }
    requestWriteIfQueued();
}

void QuexonWebsocket::requestWriteIfQueued() {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (!m_sendQueue.empty() && m_wsi != nullptr) {
        lws_callback_on_writable(m_wsi);
    }
}

}  // namespace qxrtc
