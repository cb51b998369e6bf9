// WAV files of the media tests: the tone a microphone plays (QXRTC_AUDIO_INPUT), and reading what a
// peer recorded to find a tone by its frequency. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qxrtc::test {

constexpr int kWavRate = 48000;

// One second of a sine of `hz` with the given peak (whole periods for whole-number frequencies, so it
// loops cleanly), 48 kHz mono 16-bit.
bool writeToneWav(const std::string& path, double hz, double peak = 12000);

struct WavSamples {
    int rate = 0;
    std::vector<int16_t> mono;  // channels averaged
};

// Reads a 16-bit PCM WAV file, also one still being written (the data size is taken from the file, and
// a header not written yet counts as 48 kHz mono).
WavSamples readWav(const std::string& path);

// Share of the signal's power at `hz` in the `seconds` after `skipSeconds` (0 for silence or too short).
double toneShare(const WavSamples& wav, double hz, double skipSeconds, double seconds);

// Peak amplitude of the sine at `hz` in the same stretch, in sample units (0 when too short).
double toneAmplitude(const WavSamples& wav, double hz, double skipSeconds, double seconds);

}  // namespace qxrtc::test
