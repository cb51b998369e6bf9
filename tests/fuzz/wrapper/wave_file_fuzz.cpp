// Fuzz target wave_file: the WAV reader of the file wave-input back end. A file that is accepted
// must start like a RIFF WAVE file and must play: reads in a mono and a stereo device format fill
// the asked bytes.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/wavein/wav_file_capture.h"

namespace {

// A high rate keeps the real-time pacing of a read down to microseconds.
constexpr DWORD kRate = 1000000;
constexpr size_t kFrames = 64;

WAVEFORMATEX Format(WORD channels) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = kRate;
    format.nBlockAlign = static_cast<WORD>(channels * 2);
    format.nAvgBytesPerSec = kRate * format.nBlockAlign;
    format.wBitsPerSample = 16;
    return format;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<unsigned char> bytes(data, data + size);
    for (const WORD channels : {WORD{1}, WORD{2}}) {
        const auto capture = WavFileCapture::FromBytes(bytes, Format(channels));
        if (!capture) continue;
        if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) std::abort();
        std::vector<char> out(kFrames * channels * 2);
        const std::atomic<bool> cancel{false};
        if (!capture->read(out.data(), out.size(), cancel)) std::abort();
    }
    return 0;
}
