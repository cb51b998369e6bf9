// WAV file source of the file back end: RIFF parsing and format conversion.
#include "platform/wavein/wav_file_capture.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Parses a WAV image into 16-bit samples and loops them at the open format's rate and channel
// count. Load() reads the whole file into memory and FromBytes() checks it before constructing the
// capture, so render() can count on a positive file rate and at least one whole frame. The base
// class calls render() from read(); its restart() resets just the pacing, so playback continues
// from m_position.
constexpr WORD kFormatExtensible = 0xFFFE;

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift, since a top byte of 0x80 or more shifted by 24 would not
// fit a signed int.
uint32_t Le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

std::unique_ptr<WavFileCapture> WavFileCapture::Load(const std::string& path, const WAVEFORMATEX& format) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return nullptr;
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file),
                                           std::istreambuf_iterator<char>()};
    return FromBytes(bytes, format);
}

std::unique_ptr<WavFileCapture> WavFileCapture::FromBytes(const std::vector<unsigned char>& bytes,
                                                          const WAVEFORMATEX& format) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return nullptr;
    }
    int channels = 0;
    int rate = 0;
    const unsigned char* data = nullptr;
    size_t dataBytes = 0;
    size_t offset = 12;
    while (offset + 8 <= bytes.size()) {
        const unsigned char* chunk = bytes.data() + offset;
        const size_t size = Le32(chunk + 4);
        // A chunk that claims more bytes than remain is cut to what is there, so a truncated data
        // chunk still plays.
        const size_t available = std::min(size, bytes.size() - offset - 8);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && available >= 16) {
            const WORD tag = Le16(chunk + 8);
            // The extensible form keeps its real format code in the first two bytes of the
            // sub-format, at bytes 24 and 25 of the chunk body, hence the 26 bytes needed.
            const bool pcm = tag == WAVE_FORMAT_PCM || (tag == kFormatExtensible && available >= 26 &&
                                                        Le16(chunk + 32) == WAVE_FORMAT_PCM);
            if (!pcm || Le16(chunk + 22) != 16) return nullptr;
            channels = Le16(chunk + 10);
            rate = static_cast<int>(Le32(chunk + 12));
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data = chunk + 8;
            dataBytes = available;
        }
        // Chunks are padded to an even length: a body of 5 bytes advances 8 + 5 + 1 = 14. The
        // claimed size is used, so an oversized chunk ends the loop.
        offset += 8 + size + (size & 1);
    }
    if (channels <= 0 || rate <= 0 || !data) return nullptr;
    const size_t frameBytes = 2 * static_cast<size_t>(channels);
    // Dividing first drops an incomplete last frame: 10 stereo bytes make 2 frames, or 4 samples.
    const size_t sampleCount = dataBytes / frameBytes * static_cast<size_t>(channels);
    // render() takes a remainder by the frame count, which must not be zero.
    if (sampleCount == 0) return nullptr;
    std::vector<int16_t> samples(sampleCount);
    for (size_t i = 0; i < sampleCount; ++i) samples[i] = static_cast<int16_t>(Le16(data + 2 * i));
    return std::unique_ptr<WavFileCapture>(new WavFileCapture(format, std::move(samples), channels, rate));
}

WavFileCapture::WavFileCapture(const WAVEFORMATEX& format, std::vector<int16_t> samples, int channels,
                               int sampleRate)
    : PacedCapture(format), m_samples(std::move(samples)), m_fileChannels(channels), m_fileRate(sampleRate) {}

void WavFileCapture::render(int16_t* samples, size_t frames) {
    const uint64_t fileFrames = m_samples.size() / static_cast<size_t>(m_fileChannels);
    for (size_t frame = 0; frame < frames; ++frame, ++m_position) {
        // Picks the file frame at or before the output time, without interpolation: a 24000 Hz
        // file played at 48000 Hz uses frames 0, 0, 1, 1. Working from the running position keeps
        // rounding from adding up.
        const uint64_t source =
            m_position * static_cast<uint64_t>(m_fileRate) / static_cast<uint64_t>(sampleRate()) % fileFrames;
        const int16_t* in = m_samples.data() + source * static_cast<uint64_t>(m_fileChannels);
        if (channels() == 1) {
            // The sum needs an int: two samples of 30000 add up to 60000, beyond 16 bits, before
            // the division brings back 30000.
            int sum = 0;
            for (int c = 0; c < m_fileChannels; ++c) sum += in[c];
            *samples++ = static_cast<int16_t>(sum / m_fileChannels);
        } else {
            // File channels repeat when the output has more, so mono fills both sides of stereo;
            // surplus file channels are left out.
            for (int c = 0; c < channels(); ++c) *samples++ = in[c % m_fileChannels];
        }
    }
}
