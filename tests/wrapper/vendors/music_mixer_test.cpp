// The music mixing rule: one table over channel combinations, clamping at both ends, buffers of
// different lengths and the combinations that leave the frame alone.
#include "wrapper/vendors/music_mixer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Drives MixMusicBlock through a table of input buffers and the exact samples each must produce. A
// parameterized test copies the frame of a row, mixes the block into it in place and compares the
// whole result, so a rule is added by adding a row. The row's text serves both as its failure
// printout and as the source of its test name. Null pointers are covered by a separate plain test.
struct MixCase {
    const char* what;
    std::vector<int16_t> frame;
    int frameChannels;
    std::vector<int16_t> block;
    int blockChannels;
    std::vector<int16_t> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MixCase; without it a failure would dump the raw bytes of the struct.
void PrintTo(const MixCase& c, std::ostream* os) { *os << c.what; }

class MusicMixerTest : public ::testing::TestWithParam<MixCase> {};

TEST_P(MusicMixerTest, MixesTheBlockIntoTheFrame) {
    const MixCase& c = GetParam();
    // The parameter is const and the mix writes in place, hence the copy.
    std::vector<int16_t> frame = c.frame;
    // Both lengths count samples across all channels: a stereo frame of 6 samples holds 3 per
    // channel.
    MixMusicBlock(frame.data(), frame.size(), c.frameChannels, c.block.data(), c.block.size(),
                  c.blockChannels);
    EXPECT_EQ(frame, c.expected);
}

// Sums saturate to the int16_t range: 0 + 30000 + 30000 gives 32767. An incomplete trailing group
// is skipped: the stereo block {1, 2, 3} adds 1 + 2 to the first mono sample and drops the 3.
INSTANTIATE_TEST_SUITE_P(
    Rule, MusicMixerTest,
    ::testing::Values(
        MixCase{"mono into mono", {100, -200, 300, 0}, 1, {1, 2, 3, 4}, 1, {101, -198, 303, 4}},
        MixCase{"stereo into stereo", {10, 20, 30, 40}, 2, {1, -1, 2, -2}, 2, {11, 19, 32, 38}},
        MixCase{"clamped at the top", {32000, 32767, 1}, 1, {1000, 1, 32767}, 1, {32767, 32767, 32767}},
        MixCase{"clamped at the bottom",
                {-32000, -32768, -1},
                1,
                {-1000, -1, -32768},
                1,
                {-32768, -32768, -32768}},
        MixCase{"opposite extremes cancel", {32767, -32768}, 1, {-32768, 32767}, 1, {-1, -1}},
        MixCase{"mono block into both channels", {1, 2, 3, 4}, 2, {10, 20}, 1, {11, 12, 23, 24}},
        MixCase{"mono block clamped per channel", {32760, -32760}, 2, {10}, 1, {32767, -32750}},
        MixCase{"stereo block summed, not averaged", {5, 5}, 1, {100, 200, -50, -60}, 2, {305, -105}},
        MixCase{"stereo block sum clamped", {0, 0}, 1, {30000, 30000, -30000, -30000}, 2, {32767, -32768}},
        MixCase{"shorter block stops the mix", {1, 1, 1, 1}, 1, {5, 5}, 1, {6, 6, 1, 1}},
        MixCase{"shorter frame stops the mix", {1, 1}, 1, {5, 5, 5, 5}, 1, {6, 6}},
        MixCase{"short mono block in a stereo frame", {0, 0, 0, 0, 0, 0}, 2, {7, 8}, 1, {7, 7, 8, 8, 0, 0}},
        MixCase{"short stereo frame for a mono block", {0, 0, 0}, 2, {7, 8, 9}, 1, {7, 7, 0}},
        MixCase{"short stereo block in a mono frame", {0, 0, 0}, 1, {1, 2, 3}, 2, {3, 0, 0}},
        MixCase{"empty block", {1, 2}, 1, {}, 1, {1, 2}},
        MixCase{"stereo block into a 4-channel frame", {1, 2, 3, 4}, 4, {9, 9}, 2, {1, 2, 3, 4}},
        MixCase{"mono block into a 6-channel frame", {1, 2, 3, 4, 5, 6}, 6, {9}, 1, {1, 2, 3, 4, 5, 6}},
        MixCase{"4-channel block into a mono frame", {1, 2}, 1, {9, 9, 9, 9}, 4, {1, 2}},
        MixCase{"same count of 3 channels", {1, 2, 3}, 3, {1, 1, 1}, 3, {2, 3, 4}},
        MixCase{"block without channels", {1, 2}, 1, {9, 9}, 0, {1, 2}},
        MixCase{"frame without channels", {1, 2}, 0, {9, 9}, 0, {1, 2}}),
    [](const testing::TestParamInfo<MixCase>& info) {
        std::string name;
        // Test names can't hold spaces or punctuation, so "4-channel" becomes "4_channel". Texts
        // must still differ after this replacement, as GoogleTest rejects duplicate names.
        for (const char* p = info.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(MusicMixer, NullBuffersLeaveEverythingAlone) {
    std::vector<int16_t> frame{1, 2};
    const std::vector<int16_t> block{3, 4};
    // The length stays 2, so only the null pointer, not an empty block, can stop the mix.
    MixMusicBlock(frame.data(), frame.size(), 1, nullptr, 2, 1);
    MixMusicBlock(nullptr, 2, 1, block.data(), block.size(), 1);
    EXPECT_EQ(frame, (std::vector<int16_t>{1, 2}));
}

}  // namespace
