// ThreadSanitizer suppressions of this test binary. Debian's Qt and GLib are not instrumented: a
// QThread's quit() wakes the thread's GLib dispatcher through an eventfd that the thread closes as
// it ends, ordered by Qt's own (invisible) locking, which ThreadSanitizer reports as a race.
extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions() { return "race:libglib-2.0.so.0\n"; }
