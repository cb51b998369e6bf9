// ObsLogCapture: every line the wrapper logs through libobs (`blog`) while it lives, from any thread;
// the handler installed before comes back after. Install it before starting the threads that log.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdarg>
#include <mutex>
#include <vector>

struct LoggedLine {
    int level;  // LOG_ERROR, LOG_WARNING, LOG_INFO or LOG_DEBUG
    QString text;
};

class ObsLogCapture {
public:
    ObsLogCapture();
    ~ObsLogCapture();
    ObsLogCapture(const ObsLogCapture&) = delete;
    ObsLogCapture& operator=(const ObsLogCapture&) = delete;

    QStringList Lines() const;
    std::vector<LoggedLine> Entries() const;
    // Lines holding `text`.
    int Count(const QString& text) const;
    bool Contains(const QString& text) const { return Count(text) > 0; }
    // Lines equal to `text` at `level`.
    int Count(int level, const QString& text) const;
    // Whether a line equals `text`, or starts with `prefix`.
    bool HasLine(const QString& text) const;
    bool HasLineStartingWith(const QString& prefix) const;
    void Clear();

private:
    static void Handler(int level, const char* format, va_list args, void* param);

    using Handle = void (*)(int, const char*, va_list, void*);
    Handle m_previous = nullptr;
    void* m_previousParam = nullptr;
    mutable std::mutex m_linesMutex;
    std::vector<LoggedLine> m_lines;
};
