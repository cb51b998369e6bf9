// The monotonic clock the high-resolution performance counter stood for. Any thread.
#pragma once

#include <cstdint>

namespace platform {

// Nanoseconds since an arbitrary fixed point; never goes backwards.
int64_t monotonicNanoseconds();

}  // namespace platform
