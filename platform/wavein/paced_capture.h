// PacedCapture: a generated source that hands out samples no faster than real time.
//
// Subclasses render the samples; this base sleeps each read until the moment its last sample would
// have been recorded. Used by the device's recording thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/wavein/wave_in_capture.h"
#include "platform/wavein/wavein.h"

class PacedCapture : public WaveInCapture {
public:
    explicit PacedCapture(const WAVEFORMATEX& format);

    // Waits at most the time the bytes last, so it does not look at `cancel`.
    bool read(char* data, size_t bytes, const std::atomic<bool>& cancel) final;
    void restart() final;

protected:
    // Renders `frames` interleaved frames of the open format into `samples`.
    virtual void render(int16_t* samples, size_t frames) = 0;

    int channels() const { return m_channels; }
    int sampleRate() const { return m_sampleRate; }

private:
    using Clock = std::chrono::steady_clock;

    int m_channels;
    int m_sampleRate;
    bool m_started = false;
    Clock::time_point m_start;
    uint64_t m_framesDelivered = 0;
    std::vector<int16_t> m_scratch;
};
