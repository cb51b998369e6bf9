// LogStream: the open log file that LogHandler writes to.
//
// Lines come from the main thread and from the adapters' and audio workers' threads; the mutex
// keeps each line whole. After Close() (at shutdown, before the object tree is destroyed) lines
// are dropped, so the destructors' last lines never reach a closed file. The object itself must
// outlive the installed handler's use of it.
#pragma once

#include <QString>
#include <fstream>
#include <mutex>
#include <string_view>

class LogStream {
public:
    LogStream() = default;
    LogStream(const LogStream&) = delete;
    LogStream& operator=(const LogStream&) = delete;

    // Opens `path` for reading and writing, truncating it. A file that cannot be opened leaves the
    // stream failed and every line is dropped.
    void Open(const QString& path);
    // Writes "timestamp: message\n" and flushes, so the file is complete even if the process dies.
    void WriteLine(std::string_view timestamp, std::string_view message);
    // Flushes and closes; every later line is dropped.
    void Close();

private:
    std::mutex m_streamMutex;  // guards m_stream and m_closed
    std::fstream m_stream;
    bool m_closed = false;
};
