// ThreadSanitizer suppressions of this test binary. Debian's Qt, GLib and PulseAudio are not
// instrumented, so the order their own locking gives is invisible: a QThread's quit() wakes the
// thread's GLib dispatcher through an eventfd that the thread closes as it ends (GLib's calls are
// ignored), QThread::wait() returns after the thread's last wake-up of its wait condition, and
// PulseAudio's record stream hands its objects to its own thread through lock-free queues (its
// calls are ignored too).
extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libglib-2.0.so.0\n"
           "race:QWaitCondition\n"
           "called_from_lib:libpulse.so\n"
           "called_from_lib:libpulse-simple.so\n"
           "called_from_lib:libpulsecommon\n";
}
