// The volume scale and the smoothing of the volume indication on synthetic levels: the level table, the
// smoothing factor's clamping and weight, the nine-entry limit, the own stream's uid and the all-remote
// mute.
#include "sdk/engine/volume_indicator.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>

namespace qxrtc {
namespace {

TEST(VolumeIndicatorTest, LevelToVolumeTable) {
    struct Case {
        int level;
        int volume;
    };
    // A higher level means a lower volume. Level 42 gives (127 - 42) x 2.93 - 123 = 126.05, cut to
    // 126. Level 85 gives 0.06 and so 0; from 86 on the formula is negative and the volume stays
    // 0. A negative level counts as level 0.
    for (const Case& c : {Case{0, 249}, Case{1, 246}, Case{13, 211}, Case{42, 126}, Case{85, 0}, Case{86, 0},
                          Case{100, 0}, Case{127, 0}, Case{200, 0}, Case{-5, 249}}) {
        EXPECT_EQ(VolumeIndicator::levelToVolume(c.level), c.volume) << "level " << c.level;
    }
}

TEST(VolumeIndicatorTest, LevelToVolumeMatchesTheFormulaEverywhere) {
    // Stops at 85, the last level for which the formula is not negative.
    for (int level = 0; level < 86; ++level) {
        // The tiny addend protects results that are whole numbers. Level 27 gives exactly 170 on
        // paper, but floating point could land just below it and be cut to 169.
        const int expected = static_cast<int>(std::trunc((127 - level) * 2.93 - 123 + 1e-9));
        EXPECT_EQ(VolumeIndicator::levelToVolume(level), expected) << "level " << level;
    }
}

TEST(VolumeIndicatorTest, SmoothingFactorIsClampedAndWeighsTheNewSample) {
    struct Case {
        int argument;
        int factor;
        int firstVolume;  // of a new connection at level 0 (volume 249)
    };
    // The factor is kept within 0 to 10. A new connection starts from a stored volume of 0, so the
    // first result is 249 x factor / (factor + 1), cut to a whole number: 186 for factor 3, 226
    // for 10, 124 for 1 and nothing for 0.
    for (const Case& c : {Case{0, 0, 0}, Case{3, 3, 186}, Case{10, 10, 226}, Case{20, 10, 226},
                          Case{-2, 0, 0}, Case{1, 1, 124}}) {
        VolumeIndicator indicator;
        indicator.setSmooth(c.argument);
        EXPECT_EQ(indicator.smooth(), c.factor) << "argument " << c.argument;
        std::atomic<uint8_t> stored{0};
        indicator.begin();
        indicator.addRemote(7, stored, 0);
        EXPECT_EQ(indicator.speakers()[0].volume, c.firstVolume) << "argument " << c.argument;
        // The smoothed volume is also written back to the connection, where the next run takes it
        // as the previous value.
        EXPECT_EQ(stored.load(), c.firstVolume);
    }
}

TEST(VolumeIndicatorTest, FactorZeroKeepsThePreviousVolumeAndThreeMovesThreeQuarters) {
    // With factor 0 the new sample has no weight, so the level does not matter.
    EXPECT_EQ(VolumeIndicator::smoothed(100, 0, 0), 100);
    EXPECT_EQ(VolumeIndicator::smoothed(100, 127, 0), 100);
    // From 100 towards 249 by three quarters: (100 + 3 x 249) / 4.
    EXPECT_EQ(VolumeIndicator::smoothed(100, 0, 3), 211);
    // From 200 towards silence.
    EXPECT_EQ(VolumeIndicator::smoothed(200, 127, 3), 50);

    // A steady level converges on its volume.
    VolumeIndicator indicator;
    indicator.setSmooth(3);
    std::atomic<uint8_t> stored{0};
    // Each run closes three quarters of the gap to 126: 94, 118, 124, 125. There it stops, because
    // (125 + 3 x 126) / 4 = 125.75 is cut to 125 again. Hence the tolerance of 1 below.
    for (int run = 0; run < 20; ++run) {
        indicator.begin();
        indicator.addRemote(1, stored, 42);
    }
    EXPECT_NEAR(indicator.speakers()[0].volume, VolumeIndicator::levelToVolume(42), 1);
}

TEST(VolumeIndicatorTest, OwnStreamHasUidZeroAndNoLevelKeepsTheStoredVolume) {
    VolumeIndicator indicator;
    indicator.setSmooth(10);
    std::atomic<uint8_t> own{0};
    std::atomic<uint8_t> remote{77};
    indicator.begin();
    EXPECT_TRUE(indicator.addOwn(own, 0));
    // A missing level cannot be passed as 0, because level 0 is the loudest one and would give 226
    // here.
    EXPECT_TRUE(indicator.addRemote(555, remote, std::nullopt));
    ASSERT_EQ(indicator.count(), 2u);
    EXPECT_EQ(indicator.speakers()[0].uid, 0u);
    EXPECT_EQ(indicator.speakers()[0].volume, 226);
    EXPECT_EQ(indicator.speakers()[1].uid, 555u);
    EXPECT_EQ(indicator.speakers()[1].volume, 0) << "no received track: volume 0";
    EXPECT_EQ(remote.load(), 77) << "and the connection keeps its volume";
}

TEST(VolumeIndicatorTest, OnlyNineEntriesPerRun) {
    VolumeIndicator indicator;
    std::array<std::atomic<uint8_t>, 12> stored{};
    indicator.begin();
    int accepted = 0;
    for (size_t i = 0; i < stored.size(); ++i) {
        // Connections ten to twelve are refused with false and do not replace an earlier entry.
        accepted += indicator.addRemote(100 + i, stored[i], 0) ? 1 : 0;
    }
    EXPECT_EQ(accepted, 9);
    EXPECT_TRUE(indicator.full());
    ASSERT_EQ(indicator.count(), 9u);
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(indicator.speakers()[i].uid, 100 + i);
    }
    // A new run empties the list, so the limit applies to each run and not to the lifetime of the
    // indicator.
    indicator.begin();
    EXPECT_EQ(indicator.count(), 0u);
    EXPECT_FALSE(indicator.full());
}

TEST(VolumeIndicatorTest, MuteAllRemoteSilencesRemotesOnly) {
    VolumeIndicator indicator;
    indicator.setSmooth(10);
    std::atomic<uint8_t> own{0};
    std::atomic<uint8_t> remote{200};
    indicator.setMuteAllRemote(true);
    indicator.begin();
    indicator.addOwn(own, 0);
    indicator.addRemote(9, remote, 0);
    EXPECT_EQ(indicator.speakers()[0].volume, 226);
    // The mute bypasses the smoothing: with factor 10, fading from 200 towards silence would still
    // give 18 in this run.
    EXPECT_EQ(indicator.speakers()[1].volume, 0);
    EXPECT_EQ(remote.load(), 0);

    indicator.setMuteAllRemote(false);
    indicator.begin();
    indicator.addOwn(own, 0);
    indicator.addRemote(9, remote, 0);
    // The mute also cleared the stored volume, so the rise starts from 0 and reaches 2490 / 11 =
    // 226. Had the old 200 been kept, the result would be 244.
    EXPECT_EQ(indicator.speakers()[1].volume, 226);
}

}  // namespace
}  // namespace qxrtc
