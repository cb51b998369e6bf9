// Counts every allocation of the benchmark binary: the binary replaces the global operator new, so a
// benchmark can tell whether the code it runs allocated. Any thread.
#pragma once

namespace qxrtc::bench {

// Allocations made through operator new since the program started.
long allocationCount();

}  // namespace qxrtc::bench
