// The running executable's full path and its process name, as the Windows module file name gave them.
// Linux executables usually carry no extension: the process name is then the whole file name. Any thread.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The resolved path of /proc/self/exe; empty on failure.
std::optional<std::string> executablePath();

// The file name after the last "/", without its extension (the text from its last "."); empty when the
// path has no "/" or the name is empty.
std::optional<std::string> processNameOf(const std::string& path);

}  // namespace platform
