// The log file stream; any thread.
#include "wrapper/shell/log_stream.h"

#include <QFile>

// Guards one log file with a mutex, so that opening, writing and closing cannot overlap, and drops
// lines while no file is open.
void LogStream::Open(const QString& path) {
    const std::lock_guard lock(m_streamMutex);
    m_stream.open(QFile::encodeName(path).toStdString(), std::ios::in | std::ios::out | std::ios::trunc);
    // Makes the stream accept lines again if it had been closed before.
    m_closed = false;
}

void LogStream::WriteLine(std::string_view timestamp, std::string_view message) {
    const std::lock_guard lock(m_streamMutex);
    if (m_closed || !m_stream.is_open()) return;
    m_stream << timestamp << ": " << message << '\n';
    m_stream.flush();
}

void LogStream::Close() {
    const std::lock_guard lock(m_streamMutex);
    m_closed = true;
    if (m_stream.is_open()) {
        m_stream.flush();
        m_stream.close();
    }
}
