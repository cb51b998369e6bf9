// Frame cutting and building for the studio link.
#include "wrapper/shell/studio_frame_reader.h"

#include <util/base.h>

#include <QtEndian>

// Collects raw bytes in m_buffer while Next moves m_offset past finished frames, so several frames
// can be taken from one read without shifting the buffer each time. Append drops the consumed part
// before adding more.
void StudioFrameReader::Append(const QByteArray& bytes) {
    if (m_offset > 0) {
        m_buffer.remove(0, static_cast<int>(m_offset));
        m_offset = 0;
    }
    m_buffer.append(bytes);
}

bool StudioFrameReader::Next(QByteArray* payload) {
    while (Buffered() >= 4) {
        const auto length = qFromLittleEndian<int32_t>(m_buffer.constData() + m_offset);
        if (length < 0 || length > kMaxFrameLength) {
            blog(LOG_WARNING,
                 "QXWARN:StudioFrameReader::Next: bad frame length %d, dropping %lld buffered bytes",
                 static_cast<int>(length), static_cast<long long>(Buffered()));
            m_buffer.clear();
            m_offset = 0;
            return false;
        }
        // With a length of 10 and 13 bytes buffered, 9 < 10 holds: m_offset stays put, and a later
        // call reads the same length again.
        if (Buffered() - 4 < length) return false;
        const int64_t start = m_offset + 4;
        m_offset = start + length;
        if (length == 0) continue;
        *payload = m_buffer.mid(static_cast<int>(start), length);
        return true;
    }
    return false;
}

QByteArray StudioFrameReader::Frame(const QByteArray& payload) {
    QByteArray frame(4, '\0');
    qToLittleEndian<int32_t>(static_cast<int32_t>(payload.size()), frame.data());
    frame.append(payload);
    return frame;
}
