// RFC 6464 level meter. The reference is the overload point of 16-bit audio: a mean square of 32768^2 is
// 0 dBov, so a full-scale sine (RMS 3 dB below its peak) reads 3. Levels are rounded to whole dB and
// capped at 127, which is also what a frame of digital silence gives.
#include "sdk/webrtc-ext/audio_level_meter.h"

#include <rtc_base/time_utils.h>

#include <algorithm>
#include <cmath>

namespace qxrtc {

namespace {

constexpr double kFullScale = 32768.0;

}  // namespace

int AudioLevelMeter::levelOf(const int16_t* samples, size_t count) {
    if (count == 0) {
        return kSilence;
    }
    // Exact in 64 bits for any frame length the audio path uses; integers also keep the loop cheap.
    int64_t sumOfSquares = 0;
    for (size_t i = 0; i < count; ++i) {
        sumOfSquares += int64_t{samples[i]} * samples[i];
    }
    const double meanSquare =
        static_cast<double>(sumOfSquares) / (static_cast<double>(count) * kFullScale * kFullScale);
    if (meanSquare <= 0.0) {
        return kSilence;
    }
    const double level = -10.0 * std::log10(meanSquare);
    return static_cast<int>(std::clamp(level + 0.5, 0.0, static_cast<double>(kSilence)));
}

void AudioLevelMeter::process(const int16_t* samples, size_t samplesPerChannel, size_t channels,
                              int64_t nowMs) {
    m_level.store(levelOf(samples, samplesPerChannel * channels), std::memory_order_relaxed);
    m_lastFrameMs.store(nowMs, std::memory_order_release);
}

int AudioLevelMeter::level(int64_t nowMs) const {
    const int64_t last = m_lastFrameMs.load(std::memory_order_acquire);
    if (last == INT64_MIN || nowMs - last > kStaleAfterMs) {
        return kSilence;
    }
    return m_level.load(std::memory_order_relaxed);
}

int AudioLevelMeter::level() const { return level(rtc::TimeMillis()); }

void AudioLevelMeter::OnData(const void* audioData, int bitsPerSample, int /*sampleRate*/, size_t channels,
                             size_t samplesPerChannel) {
    if (bitsPerSample != 16 || audioData == nullptr) {
        return;
    }
    process(static_cast<const int16_t*>(audioData), samplesPerChannel, channels, rtc::TimeMillis());
}

}  // namespace qxrtc
