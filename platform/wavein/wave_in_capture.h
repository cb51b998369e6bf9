// WaveInCapture: the sample source behind one open wave-input device.
//
// Used only by the device's own recording thread, one call at a time.
#pragma once

#include <cstddef>

class WaveInCapture {
public:
    virtual ~WaveInCapture() = default;

    // Fills `bytes` (whole sample frames of the format the device was opened with) at the real-time
    // pace of that format; false when the source can deliver nothing more.
    virtual bool read(char* data, size_t bytes) = 0;
    // Recording starts (again): forget what was captured while stopped.
    virtual void restart() = 0;
};
