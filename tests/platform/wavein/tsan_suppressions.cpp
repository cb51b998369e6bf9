// ThreadSanitizer suppressions of this test binary. Debian's PulseAudio is not instrumented: its
// record stream hands its objects to its own thread through lock-free queues, which
// ThreadSanitizer would report as races; the library's calls are ignored.
extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libpulse.so\n"
           "called_from_lib:libpulse-simple.so\n"
           "called_from_lib:libpulsecommon\n";
}
