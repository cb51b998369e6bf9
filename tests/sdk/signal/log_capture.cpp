// LogCapture: a spdlog sink that keeps the formatted payload of each line and wakes waiters.
#include "log_capture.h"

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace qxrtc::test {

// Records the payload of each line logged through spdlog's default logger. LogCapture installs a
// logger with this sink for its own lifetime; sink_it_ adds a line under a mutex and wakes the
// waiters, while the query methods count exact matches among the lines since the capture's
// creation.
class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<LogLine> lines() const {
        std::lock_guard<std::mutex> lock(m_linesMutex);
        return m_lines;
    }

    bool waitFor(const std::string& text, int times, std::chrono::milliseconds limit) const {
        std::unique_lock<std::mutex> lock(m_linesMutex);
        return m_added.wait_for(lock, limit, [&] { return countLocked(text) >= times; });
    }

    int count(const std::string& text) const {
        std::lock_guard<std::mutex> lock(m_linesMutex);
        return countLocked(text);
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        {
            std::lock_guard<std::mutex> lock(m_linesMutex);
            // The payload is a view into spdlog's buffer, valid during this call, so the text is
            // copied.
            m_lines.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
        }
        m_added.notify_all();
    }
    void flush_() override {}

private:
    // The caller must hold m_linesMutex.
    int countLocked(const std::string& text) const {
        return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(),
                                              [&](const LogLine& line) { return line.text == text; }));
    }

    // Separate from the mutex of base_sink, which is held while sink_it_ runs; the queries take
    // this one.
    mutable std::mutex m_linesMutex;
    mutable std::condition_variable m_added;
    std::vector<LogLine> m_lines;
};

// The old logger is fetched before the new one replaces it, since the destructor puts it back.
LogCapture::LogCapture() : m_sink(std::make_shared<Sink>()), m_previous(spdlog::default_logger()) {
    auto logger = std::make_shared<spdlog::logger>("signal_test_capture", m_sink);
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
}

LogCapture::~LogCapture() { spdlog::set_default_logger(m_previous); }

std::vector<LogLine> LogCapture::lines() const { return m_sink->lines(); }

int LogCapture::count(const std::string& text) const { return m_sink->count(text); }

bool LogCapture::waitFor(const std::string& text, int times, std::chrono::milliseconds limit) const {
    return m_sink->waitFor(text, times, limit);
}

}  // namespace qxrtc::test
