// SdkLogCapture makes spdlog's default logger keep every line the SDK writes (trace and up) for the life
// of the object, so tests can wait for a line and count lines; the previous default logger comes back
// after, and a failed test gets the captured lines on stderr. Any thread may log; tests read from their
// own thread.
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

class SdkLogCapture {
public:
    SdkLogCapture();
    ~SdkLogCapture();
    SdkLogCapture(const SdkLogCapture&) = delete;
    SdkLogCapture& operator=(const SdkLogCapture&) = delete;

    std::vector<LogLine> lines() const;
    // Lines whose text equals `text`.
    int count(const std::string& text) const;
    // Waits until a line equal to `text` has been written `times` times in all.
    bool waitFor(const std::string& text, int times = 1,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    // The same on "level [tag]: message" ("warning [Engine]: ..."), for lines that contain `text`.
    int countContaining(const std::string& text) const;
    bool waitForContaining(const std::string& text,
                           std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // Index of the first such line at or after `from`, -1 when none.
    int find(const std::string& text, int from = 0) const;

private:
    class Sink;
    std::shared_ptr<Sink> m_sink;
    std::shared_ptr<spdlog::logger> m_previous;
};

}  // namespace qxrtc::test
