// SdkLogCapture: a spdlog sink that keeps the level and formatted payload of each line and wakes waiters.
#include "sdk_log_capture.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <mutex>

namespace qxrtc::test {
namespace {

// Replaces spdlog's default logger with one whose only sink stores each message. SdkLogCapture's
// methods hand a matcher to Sink, which applies it to m_lines under m_linesMutex, and sink_it_
// wakes waitFor after each stored line. count and waitFor compare the bare message, while the
// methods that search for a part, find included, use withLevel's text, so the level can belong to
// the match.
std::string withLevel(const LogLine& line) {
    const spdlog::string_view_t level = spdlog::level::to_string_view(line.level);
    return std::string(level.data(), level.size()) + " " + line.text;
}

}  // namespace

// base_sink holds a mutex of its own around sink_it_. m_linesMutex is a second one, which the
// readers share and the condition variable releases while it waits.
class SdkLogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<LogLine> lines() const {
        std::lock_guard<std::mutex> lock(m_linesMutex);
        return m_lines;
    }

    // The lines `match` accepts; waits up to `limit` for `times` of them.
    template <typename Match>
    int count(const Match& match) const {
        std::lock_guard<std::mutex> lock(m_linesMutex);
        return countLocked(match);
    }
    template <typename Match>
    bool waitFor(const Match& match, int times, std::chrono::milliseconds limit) const {
        std::unique_lock<std::mutex> lock(m_linesMutex);
        // Lines stored before the call count too: a wait for 2 returns at once when two matches
        // are already there.
        return m_added.wait_for(lock, limit, [&] { return countLocked(match) >= times; });
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        {
            std::lock_guard<std::mutex> lock(m_linesMutex);
            // The payload is a view that lasts only for this call, so its characters are copied.
            // It is the message without the time and level a pattern would add.
            m_lines.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
        }
        m_added.notify_all();
    }
    void flush_() override {}

private:
    template <typename Match>
    int countLocked(const Match& match) const {
        return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(), match));
    }

    mutable std::mutex m_linesMutex;
    // Mutable, like the mutex, because the const methods lock and wait.
    mutable std::condition_variable m_added;
    std::vector<LogLine> m_lines;
};

SdkLogCapture::SdkLogCapture() : m_sink(std::make_shared<Sink>()), m_previous(spdlog::default_logger()) {
    auto logger = std::make_shared<spdlog::logger>("test_capture", m_sink);
    // A new spdlog logger starts at info, which would drop trace and debug lines before they reach
    // the sink.
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
}

SdkLogCapture::~SdkLogCapture() {
    // Restored before the dump, so what is logged through the default logger from here on goes to
    // the previous one.
    spdlog::set_default_logger(m_previous);
    if (testing::Test::HasFailure()) {
        for (const LogLine& line : m_sink->lines()) {
            std::cerr << withLevel(line) << "\n";
        }
    }
}

std::vector<LogLine> SdkLogCapture::lines() const { return m_sink->lines(); }

int SdkLogCapture::count(const std::string& text) const {
    return m_sink->count([&](const LogLine& line) { return line.text == text; });
}

bool SdkLogCapture::waitFor(const std::string& text, int times, std::chrono::milliseconds limit) const {
    return m_sink->waitFor([&](const LogLine& line) { return line.text == text; }, times, limit);
}

int SdkLogCapture::countContaining(const std::string& text) const {
    return m_sink->count(
        [&](const LogLine& line) { return withLevel(line).find(text) != std::string::npos; });
}

bool SdkLogCapture::waitForContaining(const std::string& text, std::chrono::milliseconds limit) const {
    return m_sink->waitFor(
        [&](const LogLine& line) { return withLevel(line).find(text) != std::string::npos; }, 1, limit);
}

int SdkLogCapture::find(const std::string& text, int from) const {
    const std::vector<LogLine> all = m_sink->lines();
    // A negative `from` counts as 0. Passing the last result plus one finds the next match, and
    // indexes stay valid because lines are only appended.
    for (int i = std::max(from, 0); i < static_cast<int>(all.size()); ++i) {
        if (withLevel(all[static_cast<size_t>(i)]).find(text) != std::string::npos) {
            return i;
        }
    }
    return -1;
}

}  // namespace qxrtc::test
