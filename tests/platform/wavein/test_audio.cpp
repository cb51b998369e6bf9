// WAV writing and Goertzel tone detection for the wave tests.
#include "test_audio.h"

#include <cmath>
#include <fstream>
#include <numbers>

namespace test_audio {

namespace {

// Writes the low byte first whatever the host's byte order, as WAV requires: 0x1234 goes out as
// 0x34, 0x12.
void Put16(std::ofstream& out, uint16_t value) {
    const char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
    out.write(bytes, 2);
}

void Put32(std::ofstream& out, uint32_t value) {
    Put16(out, static_cast<uint16_t>(value & 0xFFFF));
    Put16(out, static_cast<uint16_t>(value >> 16));
}

}  // namespace

// The samples are taken as whole frames already interleaved. A failed open is not checked on its
// own, because writes to a failed stream do nothing and the final state reports it.
bool WriteWav(const std::string& path, const std::vector<int16_t>& samples, int channels, int sampleRate) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36. Four samples give 36 + 8 = 44.
    Put32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, static_cast<uint16_t>(channels));
    Put32(out, static_cast<uint32_t>(sampleRate));
    Put32(out, static_cast<uint32_t>(sampleRate * channels * 2));
    Put16(out, static_cast<uint16_t>(channels * 2));
    Put16(out, 16);
    out.write("data", 4);
    Put32(out, dataBytes);
    for (const int16_t sample : samples) Put16(out, static_cast<uint16_t>(sample));
    return static_cast<bool>(out);
}

// The phase starts at zero and a fraction of a frame is dropped. `peak` must fit 16 bits, at most
// 32767.
std::vector<int16_t> Sine(double hz, int peak, int channels, int sampleRate, double seconds) {
    const auto frames = static_cast<size_t>(seconds * sampleRate);
    std::vector<int16_t> samples;
    samples.reserve(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i) {
        const auto value =
            static_cast<int16_t>(std::lround(peak * std::sin(2 * std::numbers::pi * hz * i / sampleRate)));
        for (int c = 0; c < channels; ++c) samples.push_back(value);
    }
    return samples;
}

// Runs a two-term recurrence tuned to `hz` over the chosen channel. `channel` counts from zero and
// must be below `channels`.
double ToneAmplitude(const std::vector<int16_t>& samples, int channels, int channel, double hz,
                     int sampleRate) {
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    if (frames == 0) return 0;
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * hz / sampleRate);
    double previous = 0;
    double beforePrevious = 0;
    for (size_t i = 0; i < frames; ++i) {
        const double current = samples[i * static_cast<size_t>(channels) + static_cast<size_t>(channel)] +
                               coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    // For a sine of peak P over N frames the power is about (P * N / 2) squared, so the root times
    // 2 / N gives P back. Rounding can push a near-zero power below zero, hence the clamp before
    // the root.
    const double power =
        previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(frames);
}

}  // namespace test_audio
