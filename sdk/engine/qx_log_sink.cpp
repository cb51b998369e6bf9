// WebRTC log sink feeding the SDK log. Any thread.
#include "sdk/engine/qx_log_sink.h"

#include "sdk/engine/qx_log.h"

namespace qxrtc {
namespace {

constexpr const char* kTag = "QxLogSink";

}  // namespace

void QxLogSink::OnLogMessage(const std::string& message) { writeLog(kLogDebug, kTag, message); }

void QxLogSink::OnLogMessage(const std::string& message, rtc::LoggingSeverity severity) {
    writeLog(levelOf(severity), kTag, message);
}

void QxLogSink::OnLogMessage(const std::string& message, rtc::LoggingSeverity severity, const char* tag) {
    writeLog(levelOf(severity), tag, message);
}

int QxLogSink::levelOf(rtc::LoggingSeverity severity) {
    switch (severity) {
        case rtc::LS_INFO:
            return kLogInfo;
        case rtc::LS_WARNING:
            return kLogWarning;
        case rtc::LS_ERROR:
            return kLogError;
        default:
            return kLogDebug;
    }
}

}  // namespace qxrtc
