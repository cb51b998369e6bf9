// WaveInCapture: the sample source behind one open wave-input device.
//
// Used by the device's own recording thread, one call at a time; only wake() comes from the threads
// that stop, reset or close the device.
#pragma once

#include <atomic>
#include <cstddef>

class WaveInCapture {
public:
    virtual ~WaveInCapture() = default;

    // Fills `bytes` (whole sample frames of the format the device was opened with) at the real-time
    // pace of that format; false when the source can deliver nothing more, or early when `cancel`
    // is set (a source that may wait on others looks at it whenever wake() is called).
    virtual bool read(char* data, size_t bytes, const std::atomic<bool>& cancel) = 0;
    // Recording starts (again): forget what was captured while stopped.
    virtual void restart() = 0;
    // Any thread: a read waiting on the source looks at its cancel flag now. Sources whose reads
    // never wait longer than the bytes asked for last need nothing here.
    virtual void wake() {}
};
