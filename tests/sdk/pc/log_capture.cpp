// The log capture: an spdlog sink that appends every formatted message to the capture.
#include "log_capture.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <iostream>

namespace qxrtc::test {

namespace {

// Replaces spdlog's default logger with one whose sink stores each message as level name, space
// and payload, such as "warning low battery", without the logger's pattern. The sink calls add,
// which appends under a mutex and wakes the waiters; count, find and waitFor search those same
// lines under that mutex. The destructor puts the previous logger back and prints the lines if the
// test has failed.
class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit CaptureSink(LogCapture& capture) : m_capture(capture) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        m_capture.add(std::string(spdlog::level::to_string_view(msg.level).data()) + " " +
                      std::string(msg.payload.data(), msg.payload.size()));
    }
    void flush_() override {}

private:
    LogCapture& m_capture;
};

}  // namespace

LogCapture::LogCapture() : m_previous(spdlog::default_logger()) {
    auto logger = std::make_shared<spdlog::logger>("pc_test_capture", std::make_shared<CaptureSink>(*this));
    // A new spdlog logger starts at info, which would drop the debug lines; trace stays off.
    logger->set_level(spdlog::level::debug);
    spdlog::set_default_logger(logger);
}

LogCapture::~LogCapture() {
    spdlog::set_default_logger(m_previous);
    if (testing::Test::HasFailure()) {
        for (const std::string& line : m_lines) {
            std::cerr << line << "\n";
        }
    }
}

void LogCapture::add(std::string line) {
    {
        // The inner scope releases the mutex before the notify, so a woken waiter does not block
        // on it at once.
        std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
    }
    m_changed.notify_all();
}

int LogCapture::count(const std::string& text) const {
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const std::string& line : m_lines) {
        n += line.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

int LogCapture::find(const std::string& text, int from) const {
    std::lock_guard lock(m_mutex);
    for (int i = from; i < static_cast<int>(m_lines.size()); ++i) {
        if (m_lines[i].find(text) != std::string::npos) {
            return i;
        }
    }
    return -1;
}

bool LogCapture::waitFor(const std::string& text, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    // The predicate runs before the first wait, so a line logged earlier returns at once. It
    // searches m_lines itself because count and find would lock the held, non-recursive mutex
    // again.
    return m_changed.wait_for(lock, timeout, [&] {
        for (const std::string& line : m_lines) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    });
}

}  // namespace qxrtc::test
