// LogCapture: collects every line logged through libobs while it exists, so that tests can check
// the wrapper's log lines. Lines may come from any thread; install it before starting threads.
#pragma once

#include <QString>
#include <QStringList>
#include <mutex>

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList Lines() const;
    // Lines holding `text`.
    int Count(const QString& text) const;
    bool Contains(const QString& text) const { return Count(text) > 0; }
    void Clear();

private:
    static void Handler(int level, const char* format, va_list args, void* param);

    mutable std::mutex m_linesMutex;
    QStringList m_lines;
};
