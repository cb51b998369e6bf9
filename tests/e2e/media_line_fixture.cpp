// The in-house line's fixture for cases that listen to the media.
#include "media_line_fixture.h"

#include <algorithm>

using qxrtc::test::readWav;

// Measures tones in growing recordings and checks the volumes the studio was told. StartListening
// marks the current end of a file, Hear waits for the window after it, and Level measures that
// window; after a change, mark again.
Listening StartListening(const std::string& path) { return {path, readWav(path).mono.size(), {}}; }

void QxrtcMediaLineTest::Hear(Listening& listening) {
    listening.heard =
        WaitForAudio(listening.path, listening.mark, Listening::kSettleSeconds + Listening::kWindowSeconds);
    ASSERT_GT(listening.heard.rate, 0) << listening.path;
    ASSERT_GE(listening.heard.mono.size(),
              listening.start() + static_cast<size_t>(Listening::kWindowSeconds * listening.heard.rate))
        << listening.path;
}

// Gives -1 for a missing window, which would pass a "below" check, so Hear must have succeeded
// first.
double QxrtcMediaLineTest::Level(const Listening& listening, double hz) {
    return Amplitude(listening.heard, listening.start(), Listening::kWindowSeconds, hz);
}

bool QxrtcMediaLineTest::LoudFrom(const StudioSession& studio, const QString& uid, size_t from) {
    const std::vector<int> volumes = Volumes(studio, uid, from);
    return std::any_of(volumes.begin(), volumes.end(), [](int v) { return v > kAudible; });
}

bool QxrtcMediaLineTest::SilentFrom(const QString& uid, size_t from) const {
    const std::vector<int> volumes = Volumes(uid, from);
    return !volumes.empty() && volumes.back() == 0;
}
