// IWebsocketHandler receives the state changes and the text messages of the WebSocket transport.
// Every call arrives on the transport's service thread, except an onError raised by a failed
// QuexonWebsocket::doConnection, which arrives on the thread that called it.
#pragma once

#include <string>

namespace qxrtc {

class IWebsocketHandler {
public:
    virtual ~IWebsocketHandler() = default;

    // The WebSocket handshake completed.
    virtual void onConnected() = 0;
    // Part of the contract only: the transport reports every end of a connection through onError.
    virtual void onClosed() = 0;
    // One whole received text message.
    virtual void onMessage(std::string message) = 0;
    // The connection failed, was closed by the peer or the network, or was destroyed by the library.
    virtual void onError() = 0;
};

}  // namespace qxrtc
