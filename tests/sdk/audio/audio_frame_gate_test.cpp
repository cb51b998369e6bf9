// The gate between the frame relay and the application's observer: what it forwards, when the relay
// need not call it at all, and the silence of a muted playout (after the observer saw the frame, and
// never on the recorded side).
#include "sdk/engine/audio_frame_gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace qxrtc {
namespace {

// The two callbacks act differently on purpose: the recorded side changes the buffer in place, so
// a test can see whether the change survives, while the playback side only notes what it was
// given. Both return false, so a true result from the gate cannot have been passed on from here.
class CountingObserver final : public IAudioFrameObserver {
public:
    bool onRecordAudioFrame(RtcAudioFrame& frame) override {
        ++recorded;
        frame.data[0] = static_cast<int16_t>(frame.data[0] * 2);
        return false;
    }
    bool onPlaybackAudioFrame(RtcAudioFrame& frame) override {
        ++played;
        // Copied at once, because a muted gate overwrites the buffer after this call returns.
        firstPlayedSample = frame.data[0];
        return false;
    }
    int recorded = 0;
    int played = 0;
    int16_t firstPlayedSample = 0;
};

// Wraps the vector without copying it, so the vector must outlive the frame and must not be
// resized meanwhile. With two interleaved channels, 960 samples become 480 per channel, which is
// 10 ms at 48000 Hz.
RtcAudioFrame frameOver(std::vector<int16_t>& samples) {
    return RtcAudioFrame{static_cast<int32_t>(samples.size() / 2), 2, 2, 48000, samples.data()};
}

TEST(AudioFrameGateTest, IdleGateIsNotCalledAtAll) {
    AudioFrameGate gate;
    EXPECT_EQ(gate.active(), nullptr);
    CountingObserver observer;
    gate.setObserver(&observer);
    EXPECT_EQ(gate.active(), &gate);
    gate.setObserver(nullptr);
    // Muting alone must make the gate active, since silence has to be written even when no
    // observer is set.
    gate.setPlayoutMuted(true);
    EXPECT_EQ(gate.active(), &gate);
    gate.setPlayoutMuted(false);
    EXPECT_EQ(gate.active(), nullptr);
}

TEST(AudioFrameGateTest, ForwardsBothDirectionsAndKeepsTheObserversChanges) {
    AudioFrameGate gate;
    CountingObserver observer;
    gate.setObserver(&observer);
    std::vector<int16_t> recorded(960, 100);
    RtcAudioFrame capture = frameOver(recorded);
    // The observer returned false, yet the gate answers true.
    EXPECT_TRUE(gate.onRecordAudioFrame(capture));
    EXPECT_EQ(recorded[0], 200) << "the observer's change stays, whatever it returned";
    std::vector<int16_t> played(960, 300);
    RtcAudioFrame render = frameOver(played);
    EXPECT_TRUE(gate.onPlaybackAudioFrame(render));
    EXPECT_EQ(observer.recorded, 1);
    EXPECT_EQ(observer.played, 1);
    EXPECT_EQ(played[0], 300);
}

TEST(AudioFrameGateTest, MutedPlayoutIsSilencedAfterTheObserverSawIt) {
    AudioFrameGate gate;
    CountingObserver observer;
    gate.setObserver(&observer);
    gate.setPlayoutMuted(true);
    std::vector<int16_t> played(960, 300);
    RtcAudioFrame render = frameOver(played);
    gate.onPlaybackAudioFrame(render);
    // The observer noted 300 while the buffer ends up all zero, which proves that it ran before
    // the silencing.
    EXPECT_EQ(observer.firstPlayedSample, 300);
    EXPECT_EQ(std::count(played.begin(), played.end(), 0), 960);
    std::vector<int16_t> recorded(960, 100);
    RtcAudioFrame capture = frameOver(recorded);
    gate.onRecordAudioFrame(capture);
    // Sample 1 is checked because the observer doubles sample 0 on this side.
    EXPECT_EQ(recorded[1], 100) << "the sent audio is not muted";

    gate.setObserver(nullptr);
    std::vector<int16_t> again(960, 300);
    RtcAudioFrame alone = frameOver(again);
    gate.onPlaybackAudioFrame(alone);
    EXPECT_EQ(std::count(again.begin(), again.end(), 0), 960) << "also without an observer";
    gate.setPlayoutMuted(false);
    std::vector<int16_t> unmuted(960, 300);
    RtcAudioFrame open = frameOver(unmuted);
    gate.onPlaybackAudioFrame(open);
    // The last of the 960 samples is untouched once the mute is lifted.
    EXPECT_EQ(unmuted[959], 300);
}

}  // namespace
}  // namespace qxrtc
