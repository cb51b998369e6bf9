// LogCapture makes spdlog's default logger record every line (debug and up) for the life of the
// object, so tests can wait for the SDK's log lines; the previous default logger comes back after.
#pragma once

#include <spdlog/spdlog.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace qxrtc::test {

struct LogLine {
    spdlog::level::level_enum level;
    std::string text;  // "[tag]: message"
};

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const;
    // Lines whose text equals `text`.
    int count(const std::string& text) const;
    // Waits until a line equal to `text` has been written `times` times in all.
    bool waitFor(const std::string& text, int times = 1,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    class Sink;
    std::shared_ptr<Sink> m_sink;
    std::shared_ptr<spdlog::logger> m_previous;
};

}  // namespace qxrtc::test
