// WavFileCapture: a 16-bit PCM WAV file played in a loop, in real time, converted to the format
// the device was opened with (channels mixed down or copied, rate by nearest earlier sample).
//
// The whole file is read into memory when the device opens; used by its recording thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/wavein/paced_capture.h"

class WavFileCapture final : public PacedCapture {
public:
    // Null when the file cannot be read or holds no 16-bit PCM audio.
    static std::unique_ptr<WavFileCapture> Load(const std::string& path, const WAVEFORMATEX& format);
    // The same from the bytes of a file.
    static std::unique_ptr<WavFileCapture> FromBytes(const std::vector<unsigned char>& bytes,
                                                     const WAVEFORMATEX& format);

protected:
    void render(int16_t* samples, size_t frames) override;

private:
    WavFileCapture(const WAVEFORMATEX& format, std::vector<int16_t> samples, int channels, int sampleRate);

    std::vector<int16_t> m_samples;  // the file's interleaved samples
    int m_fileChannels;
    int m_fileRate;
    uint64_t m_position = 0;  // frames rendered so far, at the device's rate
};
