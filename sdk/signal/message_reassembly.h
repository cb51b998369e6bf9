// MessageReassembly puts a received WebSocket message back together from the pieces libwebsockets
// delivers (its frames, and the parts of a frame longer than the receive buffer). A message above the
// size limit is refused before it is held, so a gateway cannot make the SDK's memory grow without
// bound; the rest of a refused message is dropped, never delivered as a message of its own. One per
// connection, used on the WebSocket service thread only.
#pragma once

#include <cstddef>
#include <string>

namespace qxrtc {

class MessageReassembly {
public:
    enum class Result {
        Incomplete,  // more pieces to come (or the piece belongs to a refused message)
        Complete,    // takeMessage() holds the whole message
        TooLarge,    // the message exceeds the limit; what was held of it is gone
    };

    explicit MessageReassembly(std::size_t maxMessageSize);

    // Adds the next piece; `last` when it ends the message.
    Result add(const char* data, std::size_t size, bool last);
    // The message that add() reported Complete; empties the buffer for the next one.
    std::string takeMessage();
    // Forgets everything held, for a new connection.
    void reset();

private:
    std::size_t m_maxMessageSize;
    std::string m_message;
    bool m_refusing = false;  // dropping the pieces of a message that was too large
};

}  // namespace qxrtc
