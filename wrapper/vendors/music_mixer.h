// The music mixing rule shared by both vendor adapters: one captured block added into one recorded
// frame, sample by sample, clamped to the signed 16-bit range.
#pragma once

#include <cstddef>
#include <cstdint>

// Adds `block` (blockChannels interleaved) into `frame` (frameChannels interleaved). Equal channel
// counts add sample by sample; a mono block goes into both channels of a stereo frame; a stereo
// block is summed into a mono frame; any other combination leaves the frame unchanged. Stops at the
// end of the shorter buffer. Sizes are in samples (not frames).
void MixMusicBlock(int16_t* frame, size_t frameSamples, int frameChannels, const int16_t* block,
                   size_t blockSamples, int blockChannels);
