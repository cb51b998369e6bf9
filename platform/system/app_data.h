// The per-user application-data folders, as the Windows shell's known folders gave them, taken from the
// XDG base directories: local data in $XDG_DATA_HOME (default ~/.local/share), roaming data in
// $XDG_CONFIG_HOME (default ~/.config). Any thread; reads only the environment.
#pragma once

#include <optional>
#include <string>

namespace platform {

// Empty when neither the XDG variable (absolute) nor HOME is set.
std::optional<std::string> localAppDataDir();
std::optional<std::string> roamingAppDataDir();

// Creates the directory, and missing parents, when it does not exist yet; true when it exists afterwards.
bool ensureDirectory(const std::string& path);

}  // namespace platform
