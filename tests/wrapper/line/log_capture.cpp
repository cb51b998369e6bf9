// LogCapture: a libobs log handler that keeps each formatted line in memory. Any thread.
#include "log_capture.h"

#include <util/base.h>

#include <cstdarg>
#include <cstdio>

// Takes over the process-wide libobs log handler for the object's lifetime and stores each line
// under a mutex that the readers also lock.
LogCapture::LogCapture() { base_set_log_handler(&LogCapture::Handler, this); }

// A null handler makes libobs go back to its default one.
LogCapture::~LogCapture() { base_set_log_handler(nullptr, nullptr); }

void LogCapture::Handler(int, const char* format, va_list args, void* param) {
    char buffer[4096];
    // Longer lines are cut to 4095 bytes; formatting happens before the lock is taken, which keeps
    // the locked part short.
    vsnprintf(buffer, sizeof buffer, format, args);
    auto* self = static_cast<LogCapture*>(param);
    std::lock_guard<std::mutex> lock(self->m_linesMutex);
    self->m_lines.append(QString::fromUtf8(buffer));
}

QStringList LogCapture::Lines() const {
    std::lock_guard<std::mutex> lock(m_linesMutex);
    return m_lines;
}

int LogCapture::Count(const QString& text) const {
    std::lock_guard<std::mutex> lock(m_linesMutex);
    int count = 0;
    for (const QString& line : m_lines) {
        count += line.contains(text) ? 1 : 0;
    }
    return count;
}

void LogCapture::Clear() {
    std::lock_guard<std::mutex> lock(m_linesMutex);
    m_lines.clear();
}
