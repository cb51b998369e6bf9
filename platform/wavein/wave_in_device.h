// WaveInDevice: one open wave-input device, the object behind an HWAVEIN.
//
// The caller's threads queue buffers and start, stop or reset the device; the device's recording
// thread ("wavein-device") fills the front buffer chunk by chunk from the capture and hands full
// buffers back through the callback. m_mutex guards the queue, the headers' flags and the state
// flags; it is never held while the capture is read or woken, or the callback runs. Stop, reset
// and close set m_cancelRead and wake the capture, so a read that waits on a server which does not
// answer ends at once and a reset or close never waits behind it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/wavein/wave_in_capture.h"
#include "platform/wavein/wavein.h"

struct WaveInDevice {
    WaveInDevice(std::unique_ptr<WaveInCapture> capture, const WAVEFORMATEX& format, WaveInProc callback,
                 DWORD_PTR instance);
    // Joins the recording thread; the queue must be empty (see close).
    ~WaveInDevice();
    WaveInDevice(const WaveInDevice&) = delete;
    WaveInDevice& operator=(const WaveInDevice&) = delete;

    MMRESULT prepare(WAVEHDR* header);
    MMRESULT unprepare(WAVEHDR* header);
    MMRESULT add(WAVEHDR* header);
    MMRESULT start();
    MMRESULT stop();
    MMRESULT reset();
    // MMSYSERR_NOERROR when the device may be destroyed: nothing queued, not on its own thread.
    MMRESULT close();

private:
    void run();
    void fillFront(std::unique_lock<std::mutex>& lock);
    void handBack(WAVEHDR* header, std::unique_lock<std::mutex>& lock);
    void notify(UINT message, DWORD_PTR param1);

    const std::unique_ptr<WaveInCapture> m_capture;
    const WORD m_blockAlign;
    const size_t m_chunkBytes;  // about 10 ms: how often stop and reset are looked at while filling
    const WaveInProc m_callback;
    const DWORD_PTR m_instance;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<WAVEHDR*> m_queue;  // front is being filled while recording
    bool m_recording = false;
    bool m_restart = false;  // the capture must forget what it had before the next read
    bool m_resetPending = false;
    uint64_t m_resets = 0;  // completed resets, for the waiting caller
    bool m_failed = false;  // the capture delivered nothing more
    bool m_closing = false;
    std::atomic<bool> m_cancelRead{false};  // written under m_mutex, read by the capture unlocked
    std::thread m_thread;  // last: starts once the members above exist
};
