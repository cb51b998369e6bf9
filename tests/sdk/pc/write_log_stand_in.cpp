// Stand-in for the SDK log function while this branch is built without the SDK logging component:
// writes "[tag]: message" to spdlog's default logger at the SDK level's spdlog level.
#include <spdlog/spdlog.h>

#include "sdk/engine/pc_log.h"

namespace qxrtc {

void writeLog(int level, const char* tag, std::string message) {
    static constexpr spdlog::level::level_enum kLevels[] = {spdlog::level::debug, spdlog::level::info,
                                                            spdlog::level::warn, spdlog::level::err,
                                                            spdlog::level::critical};
    if (level < 0 || level > 4) {
        return;
    }
    spdlog::default_logger()->log(kLevels[level], "[{}]: {}", tag, message);
}

}  // namespace qxrtc
