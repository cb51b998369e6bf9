// Tone files and a single-bin DFT (Goertzel) to find a tone in a recording.
#include "wav_tone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

namespace qxrtc::test {
namespace {

// A plain PCM header takes 12 bytes of RIFF and WAVE, 24 of fmt chunk and 8 of data chunk head, 44
// in all; writeToneWav lays its own file out the same way.
constexpr size_t kBlankHeaderBytes = 44;

// Low byte first whatever the host's byte order: 48000 (0xBB80) in 4 bytes goes out as 80 BB 00
// 00.
void putLe(std::ofstream& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.put(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

// The caller must keep at + count inside `bytes`, with count at most 4. The cast through uint8_t
// stops a byte of 0x80 or more from being sign-extended over the higher ones.
uint32_t getLe(const std::vector<char>& bytes, size_t at, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    }
    return value;
}

}  // namespace

bool writeToneWav(const std::string& path, double hz, double peak) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // One second of 2-byte mono samples, 96000 bytes. The RIFF size below adds the 36 header bytes
    // that follow the size field itself.
    const uint32_t dataBytes = kWavRate * 2;
    out.write("RIFF", 4);
    putLe(out, 36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    putLe(out, 16, 4);
    putLe(out, 1, 2);
    putLe(out, 1, 2);
    putLe(out, kWavRate, 4);
    putLe(out, kWavRate * 2, 4);
    putLe(out, 2, 2);
    putLe(out, 16, 2);
    out.write("data", 4);
    putLe(out, dataBytes, 4);
    for (int i = 0; i < kWavRate; ++i) {
        const double sample = peak * std::sin(2 * std::numbers::pi * hz * i / kWavRate);
        // The sample is cut toward zero, and `peak` must stay within 32767 to fit. Going through
        // uint16_t keeps the two's-complement bits: -2 is written as FE FF.
        putLe(out, static_cast<uint16_t>(static_cast<int16_t>(sample)), 2);
    }
    return out.good();
}

WavSamples readWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Rate 0 with no samples is the answer for a file that can't be read; goertzel turns it into
    // count 0.
    WavSamples wav;
    // WebRTC's WAV writer (the file audio device's speaker) leaves a blank 44-byte header until it closes
    // the file; what it writes is 48 kHz mono.
    if (bytes.size() >= kBlankHeaderBytes &&
        std::all_of(bytes.begin(), bytes.begin() + kBlankHeaderBytes, [](char b) { return b == 0; })) {
        wav.rate = kWavRate;
        // An odd last byte, half a sample not fully written yet, is left out.
        for (size_t i = kBlankHeaderBytes; i + 2 <= bytes.size(); i += 2) {
            wav.mono.push_back(static_cast<int16_t>(getLe(bytes, i, 2)));
        }
        return wav;
    }
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return wav;
    }
    int channels = 1;
    // Each pass needs the 8-byte chunk head to be there; the chunks start after the 12 bytes of
    // RIFF, size and WAVE.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = getLe(bytes, at + 4, 4);
        // The fields read here end 24 bytes past the chunk start: channels at 10, rate at 12, bits
        // per sample at 22.
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && at + 24 <= bytes.size()) {
            channels = static_cast<int>(getLe(bytes, at + 10, 2));
            wav.rate = static_cast<int>(getLe(bytes, at + 12, 4));
            if (getLe(bytes, at + 22, 2) != 16 || channels < 1) {
                return {};
            }
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            const size_t frameBytes = 2 * static_cast<size_t>(channels);
            // Frames are read to the end of the file, not to `size`, which a recorder may not have
            // filled in yet. A partial last frame is dropped.
            for (size_t i = at + 8; i + frameBytes <= bytes.size(); i += frameBytes) {
                int sum = 0;
                for (int c = 0; c < channels; ++c) {
                    sum += static_cast<int16_t>(getLe(bytes, i + 2 * c, 2));
                }
                // Stereo 1000 and -400 give 300. Even 65535 channels at full scale keep the sum
                // within an int.
                wav.mono.push_back(static_cast<int16_t>(sum / channels));
            }
            return wav;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return wav;
}

namespace {

struct Goertzel {
    double power = 0;   // |X|^2 at the frequency
    double energy = 0;  // sum of the squared samples
    size_t count = 0;
};

// One bin of the DFT over the stretch; count 0 when the stretch is not in the file.
Goertzel goertzel(const WavSamples& wav, double hz, double skipSeconds, double seconds) {
    Goertzel result;
    if (wav.rate <= 0) {
        return result;
    }
    const size_t begin = static_cast<size_t>(skipSeconds * wav.rate);
    const size_t count = static_cast<size_t>(seconds * wav.rate);
    // A stretch that runs past the end is refused whole, since a shorter one would measure
    // something else than was asked.
    if (count == 0 || begin + count > wav.mono.size()) {
        return result;
    }
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * hz / wav.rate);
    // The last two filter states; they are all the magnitude needs after the loop.
    double s1 = 0;
    double s2 = 0;
    for (size_t i = begin; i < begin + count; ++i) {
        const double x = wav.mono[i];
        result.energy += x * x;
        const double s = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    result.power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    result.count = count;
    return result;
}

}  // namespace

double toneShare(const WavSamples& wav, double hz, double skipSeconds, double seconds) {
    const Goertzel bin = goertzel(wav, hz, skipSeconds, seconds);
    if (bin.count == 0 || bin.energy <= 0) {
        return 0;
    }
    // A pure tone on a whole number of periods gives |X|^2 = (A N / 2)^2 and energy A^2 N / 2: share 1.
    return 2 * bin.power / (static_cast<double>(bin.count) * bin.energy);
}

double toneAmplitude(const WavSamples& wav, double hz, double skipSeconds, double seconds) {
    const Goertzel bin = goertzel(wav, hz, skipSeconds, seconds);
    // A sine of peak A over N samples gives |X| = A N / 2, hence 2 |X| / N. Rounding can leave the
    // power just below zero, which sqrt must not see.
    return bin.count == 0 ? 0 : 2 * std::sqrt(std::max(bin.power, 0.0)) / static_cast<double>(bin.count);
}

}  // namespace qxrtc::test
