// The SDK log over spdlog. Called on every SDK thread; spdlog's thread-safe loggers and its registry
// lock do the serialising, so this file keeps no state of its own.
#include "sdk/engine/qx_log.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <memory>
#include <optional>

namespace qxrtc {
namespace {

constexpr size_t kMaxFileBytes = 52428800;
constexpr size_t kRotatedFiles = 2;
constexpr auto kFlushPeriod = std::chrono::seconds(3);

std::optional<spdlog::level::level_enum> spdlogLevel(int level) {
    switch (level) {
        case kLogDebug:
            return spdlog::level::debug;
        case kLogInfo:
            return spdlog::level::info;
        case kLogWarning:
            return spdlog::level::warn;
        case kLogError:
            return spdlog::level::err;
        case kLogCritical:
            return spdlog::level::critical;
        default:
            return std::nullopt;
    }
}

std::optional<spdlog::level::level_enum> filterLevel(uint32_t filter) {
    switch (filter) {
        case 0x0000:
            return spdlog::level::off;
        case 0x0008:
            return spdlog::level::critical;
        case 0x000C:
            return spdlog::level::err;
        case 0x000E:
            return spdlog::level::warn;
        case 0x000F:
            return spdlog::level::info;
        case 0x080F:
            return spdlog::level::debug;
        default:
            return std::nullopt;
    }
}

}  // namespace

void writeLog(int level, const char* tag, std::string message) {
    const auto mapped = spdlogLevel(level);
    if (!mapped) {
        return;
    }
    // A counted reference: another thread may replace the default logger while this line is written.
    const std::shared_ptr<spdlog::logger> logger = spdlog::default_logger();
    if (logger) {
        logger->log(*mapped, "[{}]: {}", tag != nullptr ? tag : "", message);
    }
}

bool startFileLogger(const std::string& name, const std::string& path) {
    // The file is opened before anything is replaced: dropping a logger that is the default one also
    // clears spdlog's default, so a file that cannot be opened would otherwise leave no logger at all.
    std::shared_ptr<spdlog::sinks::sink> sink;
    try {
        sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, kMaxFileBytes, kRotatedFiles, false);
    } catch (const spdlog::spdlog_ex& error) {
        writeLog(kLogWarning, "QxLog", "Fail to open log file: " + path + " - " + error.what());
        return false;
    }
    auto logger = std::make_shared<spdlog::logger>(name, std::move(sink));
    spdlog::drop(name);
    spdlog::initialize_logger(logger);
    spdlog::set_default_logger(std::move(logger));
    spdlog::flush_every(kFlushPeriod);
    return true;
}

bool applyLogFilter(uint32_t filter) {
    const auto level = filterLevel(filter);
    if (!level) {
        return false;
    }
    spdlog::set_level(*level);
    return true;
}

void flushLogsAndStopFlusher() {
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
    spdlog::flush_every(std::chrono::seconds::zero());
}

}  // namespace qxrtc
