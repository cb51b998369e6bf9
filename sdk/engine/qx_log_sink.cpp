// WebRTC log sink feeding the SDK log. Any thread.
#include "sdk/engine/qx_log_sink.h"

#include "sdk/engine/qx_log.h"

namespace qxrtc {
namespace {

constexpr const char* kTag = "QxLogSink";

// WebRTC ends its lines with a line feed; the SDK log adds its own.
std::string withoutLineEnd(const std::string& message) {
    return !message.empty() && message.back() == '\n' ? message.substr(0, message.size() - 1) : message;
}

}  // namespace

void QxLogSink::OnLogMessage(const std::string& message) {
    writeLog(kLogDebug, kTag, withoutLineEnd(message));
}

void QxLogSink::OnLogMessage(const std::string& message, rtc::LoggingSeverity severity) {
    writeLog(levelOf(severity), kTag, withoutLineEnd(message));
}

void QxLogSink::OnLogMessage(const std::string& message, rtc::LoggingSeverity severity, const char* tag) {
    writeLog(levelOf(severity), tag, withoutLineEnd(message));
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
