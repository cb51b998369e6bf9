// WavFileWriter: writes 16-bit PCM to a WAV file whose header stays valid after every write, so a
// reader sees a complete file even while the channel still sends.
//
// Used by the audio thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace agora::standin {

class WavFileWriter final {
public:
    WavFileWriter() = default;
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    // Truncates `path` and writes the header; false when the file cannot be created.
    bool open(const std::string& path, int sampleRate, int channels);
    void write(const int16_t* samples, size_t count);
    void close();
    bool isOpen() const { return m_file != nullptr; }

private:
    void writeHeader();

    FILE* m_file = nullptr;
    int m_sampleRate = 0;
    int m_channels = 0;
    uint32_t m_dataBytes = 0;
};

}  // namespace agora::standin
