// Test-only stand-in for the SDK log function: "[tag]: message" at the mapped spdlog level.
#include <spdlog/spdlog.h>

#include "sdk/engine/qx_log.h"

namespace qxrtc {

void writeLog(int level, const char* tag, std::string message) {
    static constexpr spdlog::level::level_enum kLevels[] = {spdlog::level::debug, spdlog::level::info,
                                                            spdlog::level::warn, spdlog::level::err,
                                                            spdlog::level::critical};
    if (level < 0 || level > 4) {
        return;
    }
    spdlog::default_logger_raw()->log(kLevels[level], "[{}]: {}", tag, message);
}

}  // namespace qxrtc
