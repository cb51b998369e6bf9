// The recording thread of an open wave-input device and the operations on its buffer queue.
#include "platform/wavein/wave_in_device.h"

#include <pthread.h>

#include <algorithm>

WaveInDevice::WaveInDevice(std::unique_ptr<WaveInCapture> capture, const WAVEFORMATEX& format,
                           WaveInProc callback, DWORD_PTR instance)
    : m_capture(std::move(capture)),
      m_blockAlign(format.nBlockAlign),
      m_chunkBytes(std::max<size_t>(1, format.nSamplesPerSec / 100) * format.nBlockAlign),
      m_callback(callback),
      m_instance(instance),
      m_thread([this] { run(); }) {}

WaveInDevice::~WaveInDevice() {
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
        m_cancelRead = true;
    }
    m_changed.notify_all();
    m_capture->wake();
    if (m_thread.joinable()) m_thread.join();
}

MMRESULT WaveInDevice::prepare(WAVEHDR* header) {
    if (!header->lpData || header->dwBufferLength < m_blockAlign) return MMSYSERR_INVALPARAM;
    std::lock_guard lock(m_mutex);
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::unprepare(WAVEHDR* header) {
    std::lock_guard lock(m_mutex);
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::add(WAVEHDR* header) {
    {
        std::lock_guard lock(m_mutex);
        if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
        if (header->dwFlags & WHDR_INQUEUE) return MMSYSERR_INVALPARAM;
        header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        header->dwBytesRecorded = 0;
        m_queue.push_back(header);
    }
    m_changed.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::start() {
    {
        std::lock_guard lock(m_mutex);
        if (m_failed) return MMSYSERR_ERROR;
        if (m_recording) return MMSYSERR_NOERROR;
        m_recording = true;
        m_restart = true;
    }
    m_changed.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_recording = false;
        m_cancelRead = true;
    }
    m_capture->wake();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::reset() {
    if (std::this_thread::get_id() == m_thread.get_id()) return MMSYSERR_ERROR;
    std::unique_lock lock(m_mutex);
    m_recording = false;
    m_resetPending = true;
    m_cancelRead = true;
    const uint64_t resets = m_resets;
    lock.unlock();
    m_changed.notify_all();
    // A read waiting on a server that does not answer must not hold the reset.
    m_capture->wake();
    lock.lock();
    m_changed.wait(lock, [&] { return m_resets != resets; });
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::close() {
    if (std::this_thread::get_id() == m_thread.get_id()) return MMSYSERR_ERROR;
    std::lock_guard lock(m_mutex);
    return m_queue.empty() ? MMSYSERR_NOERROR : WAVERR_STILLPLAYING;
}

void WaveInDevice::run() {
    pthread_setname_np(pthread_self(), "wavein-device");
    notify(WIM_OPEN, 0);
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] {
            return m_closing || m_resetPending || (m_recording && !m_failed && !m_queue.empty());
        });
        if (m_resetPending) {
            // Buffers the callback gives back meanwhile stay queued for the next start.
            std::deque<WAVEHDR*> queued;
            queued.swap(m_queue);
            for (WAVEHDR* header : queued) handBack(header, lock);
            m_resetPending = false;
            ++m_resets;
            m_changed.notify_all();
            continue;
        }
        if (m_closing) break;
        fillFront(lock);
    }
    lock.unlock();
    notify(WIM_CLOSE, 0);
}

void WaveInDevice::fillFront(std::unique_lock<std::mutex>& lock) {
    if (m_restart) {
        m_restart = false;
        lock.unlock();
        m_capture->restart();
        lock.lock();
    }
    // Only this thread takes buffers off the queue, so the front stays ours while unlocked.
    WAVEHDR* header = m_queue.front();
    const size_t target = header->dwBufferLength / m_blockAlign * m_blockAlign;
    size_t filled = 0;
    while (filled < target && m_recording && !m_resetPending && !m_closing) {
        const size_t chunk = std::min(m_chunkBytes, target - filled);
        // Set again by whatever ends this fill (stop, reset, close) while the read runs.
        m_cancelRead = false;
        lock.unlock();
        const bool ok = m_capture->read(header->lpData + filled, chunk, m_cancelRead);
        lock.lock();
        if (!ok) {
            // A read cut short by stop, reset or close is dropped; any other failure is final.
            if (m_recording && !m_resetPending && !m_closing) {
                m_failed = true;
                m_recording = false;
            }
            break;
        }
        filled += chunk;
    }
    // A buffer cut short by stop or reset is handed back with what it holds; an untouched one
    // stays queued.
    if (filled == 0) return;
    m_queue.pop_front();
    header->dwBytesRecorded = static_cast<DWORD>(filled);
    handBack(header, lock);
}

void WaveInDevice::handBack(WAVEHDR* header, std::unique_lock<std::mutex>& lock) {
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    lock.unlock();
    notify(WIM_DATA, reinterpret_cast<DWORD_PTR>(header));
    lock.lock();
}

void WaveInDevice::notify(UINT message, DWORD_PTR param1) {
    if (m_callback) m_callback(this, message, m_instance, param1, 0);
}
