// The operating-system label the dispatch query carries. The labels name Windows releases; a host that
// is not Windows has no Windows version and gets the label for an unknown one. Any thread.
#pragma once

#include <string>

namespace platform {

std::string osVersionLabel();

}  // namespace platform
