// LogCapture: collects every `blog` line while it lives (any thread), then puts back the handler
// that was installed before.
#pragma once

#include <util/base.h>

#include <QString>
#include <QStringList>
#include <cstdarg>
#include <cstdio>
#include <mutex>

class LogCapture {
public:
    LogCapture() {
        base_get_log_handler(&m_previous, &m_previousParam);
        base_set_log_handler(&LogCapture::Handle, this);
    }
    ~LogCapture() { base_set_log_handler(m_previous, m_previousParam); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList Lines() const {
        const std::lock_guard lock(m_linesMutex);
        return m_lines;
    }
    void Clear() {
        const std::lock_guard lock(m_linesMutex);
        m_lines.clear();
    }
    int Count(const QString& text) const {
        const std::lock_guard lock(m_linesMutex);
        int n = 0;
        for (const QString& line : m_lines) n += line.contains(text) ? 1 : 0;
        return n;
    }

private:
    static void Handle(int, const char* format, va_list args, void* param) {
        char text[8192];
        vsnprintf(text, sizeof(text), format, args);
        auto* self = static_cast<LogCapture*>(param);
        const std::lock_guard lock(self->m_linesMutex);
        self->m_lines << QString::fromUtf8(text);
    }

    log_handler_t m_previous = nullptr;
    void* m_previousParam = nullptr;
    mutable std::mutex m_linesMutex;
    QStringList m_lines;
};
