// XDG base directories standing in for the local and roaming application-data known folders.
// Any thread.
#include "platform/system/app_data.h"

#include <cstdlib>
#include <filesystem>

namespace platform {
namespace {

// The XDG rule: a relative value is invalid and is ignored like an unset one.
std::optional<std::string> xdgDir(const char* variable, const char* homeRelative) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') {
        return std::string(value);
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        return std::nullopt;
    }
    return std::string(home) + homeRelative;
}

}  // namespace

std::optional<std::string> localAppDataDir() { return xdgDir("XDG_DATA_HOME", "/.local/share"); }

std::optional<std::string> roamingAppDataDir() { return xdgDir("XDG_CONFIG_HOME", "/.config"); }

bool ensureDirectory(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return std::filesystem::is_directory(path, error);
}

}  // namespace platform
