// Executable path from /proc and the process name derived from it. Any thread.
#include "platform/system/executable_path.h"

#include <unistd.h>

#include <climits>

namespace platform {

// Reads the program's own path from a /proc link and cuts a path down to a bare name, giving
// nullopt instead of a partial result.
std::optional<std::string> executablePath() {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
    // readlink cuts a long path without an error, so a completely filled buffer counts as failure.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(buffer)) {
        return std::nullopt;
    }
    return std::string(buffer, static_cast<size_t>(length));
}

std::optional<std::string> processNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return std::nullopt;
    }
    std::string name = path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // A leading dot starts no extension: "/opt/.tool" gives ".tool", while "/opt/a.b.c" gives
    // "a.b".
    if (dot != std::string::npos && dot > 0) {
        name.resize(dot);
    }
    if (name.empty()) {
        return std::nullopt;
    }
    return name;
}

}  // namespace platform
