// The SDK log: one function, writeLog, that every SDK component calls from any thread, and the file
// loggers behind it (spdlog rotating files, the last one started is where writeLog writes). Before a
// file logger exists the lines go to spdlog's console logger. spdlog's loggers and registry serialise
// concurrent writers and the swapping of the default logger.
#pragma once

#include <cstdint>
#include <string>

namespace qxrtc {

inline constexpr int kLogDebug = 0;
inline constexpr int kLogInfo = 1;
inline constexpr int kLogWarning = 2;
inline constexpr int kLogError = 3;
inline constexpr int kLogCritical = 4;

// Writes "[tag]: message" at the level (kLogDebug .. kLogCritical); any other level writes nothing.
void writeLog(int level, const char* tag, std::string message);

// Starts a rotating file logger (50 MiB, 2 rotated files, appending) of that name on the path, replacing
// one of the same name, and makes it the default; the files are flushed every 3 seconds. A file that
// cannot be opened is logged as a warning and leaves the previous default logger in place.
bool startFileLogger(const std::string& name, const std::string& path);

// Sets the level of every logger, and of those created later, from a setLogFilter value; false (and no
// change) for a value outside the filter table.
bool applyLogFilter(uint32_t filter);

// Writes out what the loggers buffered and stops the periodic flush, so that no logging thread is left
// running; the loggers themselves stay.
void flushLogsAndStopFlusher();

}  // namespace qxrtc
