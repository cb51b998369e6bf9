// Prints the first transaction id a fresh process draws; the signal tests run it twice.
#include <cstdio>

#include "sdk/signal/quexon_rtc_signal.h"

int main() {
    qxrtc::QuexonRtcSignal signal;
    std::printf("%s\n", signal.generateTransactionId().c_str());
    return 0;
}
