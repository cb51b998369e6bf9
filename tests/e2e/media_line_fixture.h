// The in-house line's fixture for cases that listen to the media: where a recording stands, the window
// of audio that follows it, the level of a tone in it, and the studio's volumes of a user.
//
// Used from the test's thread only.
#pragma once

#include <string>

#include "qxrtc_line_fixture.h"

// Where a recording stands now, and the window of audio that follows after a settling time.
struct Listening {
    static constexpr double kWindowSeconds = 2;    // of audio looked at
    static constexpr double kSettleSeconds = 0.5;  // for a change to pass the jitter buffers into a recording

    std::string path;
    size_t mark = 0;
    qxrtc::test::WavSamples heard;
    size_t start() const { return mark + static_cast<size_t>(kSettleSeconds * heard.rate); }
};

Listening StartListening(const std::string& path);

class QxrtcMediaLineTest : public QxrtcLineTest {
protected:
    // The mic (12000 peak), the music (8192) and the guests' tones (9830) all stay well above this
    // through Opus and the audio processing; a muted source falls far below it.
    static constexpr double kToneFloor = 2000;
    static constexpr double kMutedShare = 0.05;  // of the level before the mute
    static constexpr int kAudible = 100;         // volume scale 0 to 249; a guest's tone gives about 200

    // Waits for the window after the mark to be recorded.
    void Hear(Listening& listening);
    static double Level(const Listening& listening, double hz);
    // Whether the studio (m_studio, or another) got a volume above kAudible for `uid` from received
    // message `from` on.
    bool LoudFrom(const QString& uid, size_t from) const { return LoudFrom(*m_studio, uid, from); }
    static bool LoudFrom(const StudioSession& studio, const QString& uid, size_t from);
    // Whether the last volume the studio got for `uid` from message `from` on is 0.
    bool SilentFrom(const QString& uid, size_t from) const;
};
