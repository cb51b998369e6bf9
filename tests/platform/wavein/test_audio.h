// Audio helpers of the wave tests: WAV files to play, and the strength of a tone in recorded
// samples. Written apart from the wave-input layer so that a shared mistake cannot hide.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_audio {

// Writes interleaved 16-bit samples as a PCM WAV file; false when the file cannot be written.
bool WriteWav(const std::string& path, const std::vector<int16_t>& samples, int channels, int sampleRate);

// `seconds` of a sine of `hz` at `peak`, the same on every channel.
std::vector<int16_t> Sine(double hz, int peak, int channels, int sampleRate, double seconds);

// The amplitude of `hz` in one channel of interleaved samples (Goertzel), as a peak value: a
// pure sine of peak P gives about P.
double ToneAmplitude(const std::vector<int16_t>& samples, int channels, int channel, double hz,
                     int sampleRate);

}  // namespace test_audio
