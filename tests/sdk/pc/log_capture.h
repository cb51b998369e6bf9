// Captures what the SDK logs (spdlog's default logger) for the duration of a test, so tests can wait for
// a line and count lines. Any thread may log; tests read from their own thread.
#pragma once

#include <spdlog/logger.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qxrtc::test {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Lines containing the text.
    int count(const std::string& text) const;
    // Waits until a line contains the text; false after the timeout.
    bool waitFor(const std::string& text, std::chrono::milliseconds timeout) const;
    // Index of the first line containing the text at or after `from`, -1 when none.
    int find(const std::string& text, int from = 0) const;

    void add(std::string line);

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    std::shared_ptr<spdlog::logger> m_previous;
};

}  // namespace qxrtc::test
