// Collects what WebRTC logs (RTC_LOG) at warning and above while a test runs. WebRTC calls the sink on
// the logging thread; tests read on their own.
#pragma once

#include <rtc_base/logging.h>

#include <mutex>
#include <string>
#include <vector>

namespace qxrtc::test {

class WebrtcLogCapture final : public rtc::LogSink {
public:
    WebrtcLogCapture() { rtc::LogMessage::AddLogToStream(this, rtc::LS_WARNING); }
    ~WebrtcLogCapture() override { rtc::LogMessage::RemoveLogToStream(this); }
    WebrtcLogCapture(const WebrtcLogCapture&) = delete;
    WebrtcLogCapture& operator=(const WebrtcLogCapture&) = delete;

    void OnLogMessage(const std::string& message) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(message);
    }

    // Lines containing the text.
    int count(const std::string& text) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        int found = 0;
        for (const std::string& line : m_lines) {
            found += line.find(text) != std::string::npos ? 1 : 0;
        }
        return found;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

}  // namespace qxrtc::test
