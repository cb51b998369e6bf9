// Log levels and the SDK log function as the peer-connection code uses them. writeLog is defined by the
// SDK logging component; this header only names it for the peer-connection files. Any thread.
#pragma once

#include <string>

namespace qxrtc {

inline constexpr int kPcLogDebug = 0;
inline constexpr int kPcLogInfo = 1;
inline constexpr int kPcLogWarning = 2;
inline constexpr int kPcLogError = 3;

void writeLog(int level, const char* tag, std::string message);

}  // namespace qxrtc
