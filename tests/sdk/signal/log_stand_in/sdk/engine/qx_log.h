// Test-only stand-in for the SDK log function while the engine's logging is not on this branch:
// the same declaration, writing "[tag]: message" to spdlog's default logger.
#pragma once

#include <string>

namespace qxrtc {

enum LogLevel { kLogDebug = 0, kLogInfo = 1, kLogWarning = 2, kLogError = 3, kLogCritical = 4 };

void writeLog(int level, const char* tag, std::string message);

}  // namespace qxrtc
