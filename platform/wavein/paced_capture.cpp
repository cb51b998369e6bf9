// Real-time pacing of the generated wave-input sources.
#include "platform/wavein/paced_capture.h"

#include <cstring>
#include <thread>

namespace {

// A reader that fell this far behind (a starved thread) starts a new time line instead of
// delivering the backlog in one burst, as a device that overran would.
constexpr auto kMaxLag = std::chrono::milliseconds(100);

}  // namespace

PacedCapture::PacedCapture(const WAVEFORMATEX& format)
    : m_channels(format.nChannels), m_sampleRate(static_cast<int>(format.nSamplesPerSec)) {}

bool PacedCapture::read(char* data, size_t bytes, const std::atomic<bool>&) {
    const size_t frames = bytes / (sizeof(int16_t) * static_cast<size_t>(m_channels));
    m_scratch.resize(frames * static_cast<size_t>(m_channels));
    render(m_scratch.data(), frames);
    std::memcpy(data, m_scratch.data(), m_scratch.size() * sizeof(int16_t));

    const auto now = Clock::now();
    if (!m_started) {
        m_started = true;
        m_start = now;
        m_framesDelivered = 0;
    }
    m_framesDelivered += frames;
    auto due = m_start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                             static_cast<double>(m_framesDelivered) / m_sampleRate));
    if (now - due > kMaxLag) {
        m_start = now;
        m_framesDelivered = 0;
        return true;
    }
    std::this_thread::sleep_until(due);
    return true;
}

void PacedCapture::restart() { m_started = false; }
