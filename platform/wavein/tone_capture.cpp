// Sine tone source of the file back end.
#include "platform/wavein/tone_capture.h"

#include <cmath>
#include <numbers>

// Fills each frame with one sine value copied to all channels, carrying the phase across calls so
// that consecutive blocks join smoothly. A 480 Hz tone at 48000 Hz repeats every 100 frames.
ToneCapture::ToneCapture(const WAVEFORMATEX& format, double hz, int peak)
    : PacedCapture(format), m_step(2 * std::numbers::pi * hz / format.nSamplesPerSec), m_peak(peak) {}

void ToneCapture::render(int16_t* samples, size_t frames) {
    for (size_t frame = 0; frame < frames; ++frame) {
        const auto value = static_cast<int16_t>(std::lround(m_peak * std::sin(m_phase)));
        for (int channel = 0; channel < channels(); ++channel) *samples++ = value;
        // Wrapping keeps the phase small, so its precision does not fade over a long run.
        m_phase = std::fmod(m_phase + m_step, 2 * std::numbers::pi);
    }
}
