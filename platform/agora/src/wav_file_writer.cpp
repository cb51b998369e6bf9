// The sent-audio WAV file (AGORA_STANDIN_SENT_WAV): RIFF, PCM, 16-bit little-endian.
#include "wav_file_writer.h"

#include <array>
#include <cstring>
#include <vector>

namespace agora::standin {

namespace {

// Appends 16-bit samples to a WAV file and rewrites the 44-byte header after each append, so its
// sizes follow the data. open() writes a header for zero data bytes, write() adds to m_dataBytes,
// and writeHeader() derives both size fields from that count. The Put helpers store the lowest
// byte first by shifting, so the file comes out the same on a host of either byte order.
void Put32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

void Put16(unsigned char* at, uint16_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

}  // namespace

WavFileWriter::~WavFileWriter() { close(); }

bool WavFileWriter::open(const std::string& path, int sampleRate, int channels) {
    close();
    m_file = std::fopen(path.c_str(), "wb");
    if (m_file == nullptr) {
        return false;
    }
    m_sampleRate = sampleRate;
    m_channels = channels;
    m_dataBytes = 0;
    writeHeader();
    return true;
}

void WavFileWriter::write(const int16_t* samples, size_t count) {
    if (m_file == nullptr) {
        return;
    }
    std::vector<unsigned char> bytes(count * 2);
    for (size_t i = 0; i < count; ++i) {
        Put16(&bytes[2 * i], static_cast<uint16_t>(samples[i]));
    }
    // writeHeader() leaves the position at byte 44, right after the header; without this seek the
    // next samples would overwrite the earliest ones.
    std::fseek(m_file, 0, SEEK_END);
    std::fwrite(bytes.data(), 1, bytes.size(), m_file);
    m_dataBytes += static_cast<uint32_t>(bytes.size());
    writeHeader();
}

void WavFileWriter::close() {
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

void WavFileWriter::writeHeader() {
    std::array<unsigned char, 44> header{};
    std::memcpy(&header[0], "RIFF", 4);
    // The RIFF size leaves out its own 8 bytes of id and size: 320 data bytes give 36 + 320 = 356.
    Put32(&header[4], 36 + m_dataBytes);
    std::memcpy(&header[8], "WAVEfmt ", 8);
    Put32(&header[16], 16);
    Put16(&header[20], 1);
    Put16(&header[22], static_cast<uint16_t>(m_channels));
    Put32(&header[24], static_cast<uint32_t>(m_sampleRate));
    Put32(&header[28], static_cast<uint32_t>(m_sampleRate * m_channels * 2));
    Put16(&header[32], static_cast<uint16_t>(m_channels * 2));
    Put16(&header[34], 16);
    std::memcpy(&header[36], "data", 4);
    Put32(&header[40], m_dataBytes);
    std::fseek(m_file, 0, SEEK_SET);
    std::fwrite(header.data(), 1, header.size(), m_file);
    std::fflush(m_file);
}

}  // namespace agora::standin
