// ToneCapture: a sine tone of one frequency on every channel, in real time.
//
// Used by the device's recording thread only.
#pragma once

#include "platform/wavein/paced_capture.h"

class ToneCapture final : public PacedCapture {
public:
    ToneCapture(const WAVEFORMATEX& format, double hz, int peak);

protected:
    void render(int16_t* samples, size_t frames) override;

private:
    double m_step;  // phase advance per frame, in radians
    double m_phase = 0;
    int m_peak;
};
