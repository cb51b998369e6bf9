// Synthetic 10 ms frames for the audio extension tests: tones and square waves of a known level,
// interleaved 16-bit samples.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qxrtc::test {

// A sine of the peak amplitude, the same on every channel; phase continues from frameIndex.
inline std::vector<int16_t> sineFrame(int rate, size_t channels, double peak, double hz, int frameIndex = 0) {
    const size_t perChannel = static_cast<size_t>(rate / 100);
    std::vector<int16_t> frame(perChannel * channels);
    for (size_t i = 0; i < perChannel; ++i) {
        const double t = static_cast<double>(frameIndex * perChannel + i) / rate;
        const auto sample = static_cast<int16_t>(std::lround(peak * std::sin(2 * M_PI * hz * t)));
        for (size_t c = 0; c < channels; ++c) {
            frame[i * channels + c] = sample;
        }
    }
    return frame;
}

// A square wave of the amplitude (its RMS equals the amplitude).
inline std::vector<int16_t> squareFrame(int rate, size_t channels, int16_t amplitude) {
    const size_t perChannel = static_cast<size_t>(rate / 100);
    std::vector<int16_t> frame(perChannel * channels);
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = (i / channels / 24) % 2 == 0 ? amplitude : static_cast<int16_t>(-amplitude);
    }
    return frame;
}

// The amplitude of a square wave whose RMS is db below the overload point (32768).
inline int16_t squareAmplitudeAt(double db) {
    return static_cast<int16_t>(std::lround(32768.0 * std::pow(10.0, -db / 20.0)));
}

inline double rms(const std::vector<int16_t>& samples, size_t from = 0) {
    double sum = 0;
    for (size_t i = from; i < samples.size(); ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return samples.size() > from ? std::sqrt(sum / static_cast<double>(samples.size() - from)) : 0.0;
}

}  // namespace qxrtc::test
