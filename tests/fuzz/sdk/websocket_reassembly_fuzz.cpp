// Fuzz target: the WebSocket receive buffer (MessageReassembly). The input chooses a size limit and
// then pieces of any length, each ending its message or not. Properties: a delivered message is exactly
// the concatenation of its pieces, no message above the limit is delivered, and a refused message
// leaves nothing behind (its later pieces are not delivered as a message).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sdk/signal/message_reassembly.h"

namespace {

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_at >= m_size; }
    uint8_t next() { return empty() ? 0 : m_data[m_at++]; }
    std::string take(size_t count) {
        const size_t n = count < m_size - m_at ? count : m_size - m_at;
        std::string text(reinterpret_cast<const char*>(m_data + m_at), n);
        m_at += n;
        return text;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes input(data, size);
    const size_t limit = static_cast<size_t>(input.next()) << 2 | (input.next() & 3);
    qxrtc::MessageReassembly reassembly(limit);
    std::string expected;  // the pieces of the current message so far
    bool refusing = false;
    while (!input.empty()) {
        const uint8_t header = input.next();
        const bool last = (header & 0x80) != 0;
        // Now and then a piece longer than the limit on its own.
        const size_t length = (header & 0x40) != 0 ? limit + (header & 0x3f) : (header & 0x3f);
        const std::string piece = input.take(length);
        const qxrtc::MessageReassembly::Result result = reassembly.add(piece.data(), piece.size(), last);
        if (refusing) {
            check(result == qxrtc::MessageReassembly::Result::Incomplete);
            refusing = !last;
            continue;
        }
        if (expected.size() + piece.size() > limit) {
            check(result == qxrtc::MessageReassembly::Result::TooLarge);
            expected.clear();
            refusing = !last;
            continue;
        }
        expected += piece;
        if (!last) {
            check(result == qxrtc::MessageReassembly::Result::Incomplete);
            continue;
        }
        check(result == qxrtc::MessageReassembly::Result::Complete);
        const std::string message = reassembly.takeMessage();
        check(message == expected);
        check(message.size() <= limit);
        expected.clear();
    }
    return 0;
}
