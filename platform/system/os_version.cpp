// OS label of a non-Windows host. Any thread.
#include "platform/system/os_version.h"

namespace platform {

std::string osVersionLabel() { return "Unknow"; }

}  // namespace platform
