// StudioFrameReader: cuts the studio link's byte stream into frames (a signed 32-bit little-endian
// payload length, then the payload) and builds outgoing frames.
//
// Bytes are kept until their frame is complete, so a payload is never handed on in pieces and
// frame alignment survives any split. A negative length or one above kMaxFrameLength cannot be
// trusted to find the next frame: the buffered bytes are dropped with a warning and reading goes
// on with what arrives next. The studio's messages are a few kilobytes at most, so the bound stays
// far below what would let one bad length hold the link (and the studio's heartbeats) for good.
// Owned by the communicator on the main thread.
#pragma once

#include <QByteArray>
#include <cstdint>

class StudioFrameReader {
public:
    static constexpr int32_t kMaxFrameLength = 1024 * 1024;

    // Adds bytes received from the socket.
    void Append(const QByteArray& bytes);
    // Takes the next complete non-empty payload; false when no complete frame is buffered.
    // Zero-length frames are consumed and skipped.
    bool Next(QByteArray* payload);
    // Bytes received but not yet taken as frames.
    int64_t Buffered() const { return m_buffer.size() - m_offset; }

    static QByteArray Frame(const QByteArray& payload);

private:
    QByteArray m_buffer;
    int64_t m_offset = 0;  // start of the first unread frame in m_buffer
};
