// MessageReassembly: the receive buffer of the WebSocket transport; see the header.
#include "sdk/signal/message_reassembly.h"

namespace qxrtc {

MessageReassembly::MessageReassembly(std::size_t maxMessageSize) : m_maxMessageSize(maxMessageSize) {}

MessageReassembly::Result MessageReassembly::add(const char* data, std::size_t size, bool last) {
    if (m_refusing) {
        m_refusing = !last;
        return Result::Incomplete;
    }
    // The held size never passes the limit, so this subtraction cannot wrap, whereas adding the
    // two sizes could. With a limit of 100 and 60 bytes held, 40 more fit and 41 are refused.
    if (size > m_maxMessageSize - m_message.size()) {
        reset();
        // Set after reset(), which clears the flag. If the refused piece was the last one, the
        // next piece already starts a new message.
        m_refusing = !last;
        return Result::TooLarge;
    }
    if (size > 0) {
        m_message.append(data, size);
    }
    return last ? Result::Complete : Result::Incomplete;
}

std::string MessageReassembly::takeMessage() {
    std::string message;
    message.swap(m_message);
    return message;
}

void MessageReassembly::reset() {
    // Swapping with an empty string gives up the buffer's storage, which clear() may keep.
    std::string().swap(m_message);
    m_refusing = false;
}

}  // namespace qxrtc
