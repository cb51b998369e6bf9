// The volume scale and the smoothing of the volume indication. Integer arithmetic throughout, as the
// application expects: the factor 2.93 is applied in hundredths and the result truncated towards zero.
#include "sdk/engine/volume_indicator.h"

#include <algorithm>

namespace qxrtc {

namespace {

constexpr int kSilentFrom = 86;
constexpr int kMaxLevel = 127;

}  // namespace

int VolumeIndicator::levelToVolume(int level) {
    const int capped = std::clamp(level, 0, kMaxLevel);
    if (capped >= kSilentFrom) {
        return 0;
    }
    // (127 - c) x 2.93 - 123, exact in hundredths; never negative below 86.
    return ((kMaxLevel - capped) * 293 - 12300) / 100;
}

uint8_t VolumeIndicator::smoothed(uint8_t previous, int level, int smooth) {
    return static_cast<uint8_t>((previous + levelToVolume(level) * smooth) / (smooth + 1));
}

void VolumeIndicator::setSmooth(int smooth) {
    m_smooth.store(std::clamp(smooth, 0, kMaxSmooth), std::memory_order_relaxed);
}

bool VolumeIndicator::addOwn(std::atomic<uint8_t>& stored, std::optional<int> level) {
    return add(0, stored, level, false);
}

bool VolumeIndicator::addRemote(uint64_t uid, std::atomic<uint8_t>& stored, std::optional<int> level) {
    return add(uid, stored, level, muteAllRemote());
}

bool VolumeIndicator::add(uint64_t uid, std::atomic<uint8_t>& stored, std::optional<int> level,
                          bool forceSilent) {
    if (full()) {
        return false;
    }
    SpeakerVolume& entry = m_speakers[m_count++];
    entry.uid = uid;
    entry.volume = 0;
    if (level) {
        const uint8_t volume = forceSilent ? 0 : smoothed(stored.load(), *level, smooth());
        entry.volume = volume;
        stored.store(volume);
    }
    return true;
}

}  // namespace qxrtc
