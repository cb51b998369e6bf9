// QxLogSink forwards WebRTC's own log messages into the SDK log. WebRTC calls it on whichever thread
// logs; it keeps no state, so it needs no lock. The engine owns it and registers it at severity info.
#pragma once

#include <rtc_base/logging.h>

#include <string>

namespace qxrtc {

class QxLogSink : public rtc::LogSink {
public:
    ~QxLogSink() override = default;

    // Debug, tag "QxLogSink".
    void OnLogMessage(const std::string& message) override;
    // info -> info, warning -> warning, error -> error, anything else -> debug; tag "QxLogSink".
    void OnLogMessage(const std::string& message, rtc::LoggingSeverity severity) override;
    // As above, under WebRTC's tag.
    void OnLogMessage(const std::string& message, rtc::LoggingSeverity severity, const char* tag) override;

    // The SDK level of a WebRTC severity.
    static int levelOf(rtc::LoggingSeverity severity);
};

}  // namespace qxrtc
