// Counts every allocation of the benchmark binary: the binary replaces the global operator new, so a
// benchmark can tell whether the code it runs allocated. Any thread.
#pragma once

namespace qxrtc::bench {

// Allocations made through operator new since the program started.
long allocationCount();
// Allocations made through operator new by the calling thread since it started (for benchmarks that
// run beside threads of their own, such as a whole engine's).
long threadAllocationCount();

}  // namespace qxrtc::bench
