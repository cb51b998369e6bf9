// The music mixing rule of the vendor adapters; called on the vendors' audio threads, keeps no
// state.
#include "wrapper/vendors/music_mixer.h"

#include <algorithm>
#include <limits>

namespace {

int16_t Clamp(int sum) {
    return static_cast<int16_t>(
        std::clamp(sum, int{std::numeric_limits<int16_t>::min()}, int{std::numeric_limits<int16_t>::max()}));
}

}  // namespace

void MixMusicBlock(int16_t* frame, size_t frameSamples, int frameChannels, const int16_t* block,
                   size_t blockSamples, int blockChannels) {
    if (!frame || !block || frameChannels <= 0 || blockChannels <= 0) return;
    if (blockChannels == frameChannels) {
        const size_t count = std::min(frameSamples, blockSamples);
        for (size_t i = 0; i < count; ++i) frame[i] = Clamp(block[i] + frame[i]);
    } else if (blockChannels == 1 && frameChannels == 2) {
        const size_t count = std::min(frameSamples / 2, blockSamples);
        for (size_t j = 0; j < count; ++j) {
            frame[2 * j] = Clamp(block[j] + frame[2 * j]);
            frame[2 * j + 1] = Clamp(block[j] + frame[2 * j + 1]);
        }
    } else if (blockChannels == 2 && frameChannels == 1) {
        const size_t count = std::min(frameSamples, blockSamples / 2);
        for (size_t j = 0; j < count; ++j) frame[j] = Clamp(block[2 * j] + block[2 * j + 1] + frame[j]);
    }
}
