// Monotonic time from the steady clock. Any thread.
#include "platform/system/monotonic_clock.h"

#include <chrono>

namespace platform {

int64_t monotonicNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace platform
