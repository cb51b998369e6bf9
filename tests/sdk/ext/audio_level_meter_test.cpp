// The RFC 6464 level meter: levels of known signals, silence and staleness, the track-sink entry, and
// reads from another thread while frames arrive.
#include "sdk/webrtc-ext/audio_level_meter.h"

#include <gtest/gtest.h>
#include <rtc_base/time_utils.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <set>
#include <thread>
#include <vector>

#include "tests/sdk/ext/audio_frames.h"

namespace qxrtc {
namespace {

// Feeds frames of known loudness to AudioLevelMeter and checks the level it reports, a count of
// decibels below full scale where 0 is loudest and 127 is silence. The table checks the static
// calculation and the path through process and level side by side. The other tests pass explicit
// times to check staleness and replacement, enter through the track-sink interface, and read while
// a second thread writes.
struct LevelCase {
    const char* name;
    std::vector<int16_t> frame;
    size_t channels;
    int expected;
};

// GoogleTest finds this overload by its name and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class LevelMeterTest : public testing::TestWithParam<LevelCase> {};

TEST_P(LevelMeterTest, LevelOfOneFrame) {
    const LevelCase& c = GetParam();
    EXPECT_EQ(AudioLevelMeter::levelOf(c.frame.data(), c.frame.size()), c.expected);
    AudioLevelMeter meter;
    // process takes samples per channel, while levelOf takes the total: the stereo frame has 960
    // samples, passed here as 480 and 2.
    meter.process(c.frame.data(), c.frame.size() / c.channels, c.channels, 1000);
    EXPECT_EQ(meter.level(1000), c.expected);
}

// A square wave's RMS is its amplitude, while a sine's is 3 dB below its peak, so a peak of
// 327.68, 40 dB below 32768, gives 43. An amplitude of 1 lies 90.3 dB below and rounds to 90.
INSTANTIATE_TEST_SUITE_P(
    Table, LevelMeterTest,
    testing::Values(
        LevelCase{"FullScaleSquareIs0", test::squareFrame(48000, 1, 32767), 1, 0},
        LevelCase{"FullScaleSineIs3", test::sineFrame(48000, 1, 32767, 1000), 1, 3},
        LevelCase{"FullScaleSineStereoIs3", test::sineFrame(48000, 2, 32767, 1000), 2, 3},
        LevelCase{"Rms20dbBelowIs20", test::squareFrame(48000, 1, test::squareAmplitudeAt(20)), 1, 20},
        LevelCase{"Rms40dbBelowIs40", test::squareFrame(48000, 1, test::squareAmplitudeAt(40)), 1, 40},
        LevelCase{"SineWithPeak40dbBelowIs43", test::sineFrame(16000, 1, 327.68, 500), 1, 43},
        LevelCase{"Rms60dbBelowAt8kIs60", test::squareFrame(8000, 1, test::squareAmplitudeAt(60)), 1, 60},
        LevelCase{"OneBitIs90", test::squareFrame(48000, 1, 1), 1, 90},
        LevelCase{"SilenceIs127", std::vector<int16_t>(480, 0), 1, 127},
        LevelCase{"EmptyIs127", std::vector<int16_t>(), 1, 127}),
    [](const testing::TestParamInfo<LevelCase>& info) { return info.param.name; });

TEST(LevelMeter, NoFrameYetIs127) {
    AudioLevelMeter meter;
    EXPECT_EQ(meter.level(), AudioLevelMeter::kSilence);
    // Time 0 is asked for as well, since a meter whose stored time starts at zero could take that
    // for a fresh frame.
    EXPECT_EQ(meter.level(0), AudioLevelMeter::kSilence);
}

TEST(LevelMeter, ALevelGoesStaleWhenFramesStop) {
    AudioLevelMeter meter;
    const std::vector<int16_t> loud = test::squareFrame(48000, 1, test::squareAmplitudeAt(10));
    meter.process(loud.data(), loud.size(), 1, 5000);
    EXPECT_EQ(meter.level(5000), 10);
    // The limit is inclusive: at exactly kStaleAfterMs the level still counts, and one millisecond
    // later it reads as silence. A new frame brings it back.
    EXPECT_EQ(meter.level(5000 + AudioLevelMeter::kStaleAfterMs), 10);
    EXPECT_EQ(meter.level(5000 + AudioLevelMeter::kStaleAfterMs + 1), AudioLevelMeter::kSilence);
    meter.process(loud.data(), loud.size(), 1, 6000);
    EXPECT_EQ(meter.level(6000), 10);
}

TEST(LevelMeter, EachFrameReplacesTheLevel) {
    AudioLevelMeter meter;
    const std::vector<int16_t> loud = test::squareFrame(48000, 1, test::squareAmplitudeAt(6));
    const std::vector<int16_t> quiet = test::squareFrame(48000, 1, test::squareAmplitudeAt(50));
    meter.process(loud.data(), loud.size(), 1, 100);
    meter.process(quiet.data(), quiet.size(), 1, 110);
    // The level drops from 6 to 50 within one frame, so there is no smoothing or decay between
    // frames.
    EXPECT_EQ(meter.level(110), 50);
    const std::vector<int16_t> silence(480, 0);
    meter.process(silence.data(), silence.size(), 1, 120);
    EXPECT_EQ(meter.level(120), AudioLevelMeter::kSilence);
}

TEST(LevelMeter, TrackSinkTakesSixteenBitFramesOnly) {
    AudioLevelMeter meter;
    webrtc::AudioTrackSinkInterface& sink = meter;
    const std::vector<int16_t> stereo = test::squareFrame(48000, 2, test::squareAmplitudeAt(30));
    // The 8-bit call must leave the meter as if no frame had come. The 16-bit call below also goes
    // through the overload with a capture timestamp.
    sink.OnData(stereo.data(), 8, 48000, 2, 480);
    EXPECT_EQ(meter.level(), AudioLevelMeter::kSilence);
    sink.OnData(stereo.data(), 16, 48000, 2, 480, absl::nullopt);
    // The sink call passes no time of its own, so the reading must follow within the staleness
    // limit.
    EXPECT_EQ(meter.level(), 30);
}

// One writer in a tight loop, one reader: every read is a level that was written (or silence, when the
// writer has been off the processor for longer than the staleness limit), and the reader keeps reading
// until it has seen both levels, so the reads do overlap the writes.
TEST(LevelMeter, ReadsFromAnotherThreadSeeWholeLevels) {
    AudioLevelMeter meter;
    const std::vector<int16_t> a = test::squareFrame(48000, 1, test::squareAmplitudeAt(12));
    // The amplitude for 70 dB is 10.36, rounded to 10; that lies 70.3 dB below full scale and
    // still reads as 70.
    const std::vector<int16_t> b = test::squareFrame(48000, 1, test::squareAmplitudeAt(70));
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i) {
            const std::vector<int16_t>& frame = i % 2 == 0 ? a : b;
            // Uses the real clock because the reader calls level() without a time; made-up times
            // would look stale or lie in the future.
            meter.process(frame.data(), frame.size(), 1, rtc::TimeMillis());
        }
    });
    std::set<int> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The deadline ends the loop if one of the levels never shows up, and the checks after the
    // join then report which.
    while (!(seen.count(12) == 1 && seen.count(70) == 1) && std::chrono::steady_clock::now() < deadline) {
        seen.insert(meter.level());
    }
    // The flag must be set before the join, or the writer would never finish. The join comes
    // before the checks, as the writer uses locals by reference.
    stop.store(true);
    writer.join();
    EXPECT_EQ(seen.count(12), 1u);
    EXPECT_EQ(seen.count(70), 1u);
    for (int level : seen) {
        // A torn or mixed read would show up as a number other than these three.
        EXPECT_TRUE(level == 12 || level == 70 || level == AudioLevelMeter::kSilence) << level;
    }
}

}  // namespace
}  // namespace qxrtc
