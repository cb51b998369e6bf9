// QxAudioInWorker: the recording loop on the capture thread, the wave callback that queues the
// recorded blocks, and the hand-over of blocks to the vendor's audio thread.
#include "wrapper/vendors/qx_audio_in_worker.h"

#include <util/base.h>

#include <QDateTime>
#include <chrono>

namespace {

constexpr auto kStopCheckInterval = std::chrono::milliseconds(2000);

}  // namespace

QxAudioInWorker::QxAudioInWorker() = default;

QxAudioInWorker::~QxAudioInWorker() = default;

int QxAudioInWorker::init() {
    blog(LOG_INFO, "QXINFO:QxAudioInWorker::init");
    return QxAudioDeviceWorker::init();
}

void QxAudioInWorker::uninit() {
    blog(LOG_INFO, "QXINFO:QxAudioInWorker::uninit");
    QxAudioDeviceWorker::uninit();
    {
        // Taking the mutex after the flag is set means the loop either saw it or is waiting.
        std::lock_guard lock(m_stopMutex);
    }
    m_stopChanged.notify_all();
    std::deque<CapturedBlock> dropped;
    {
        std::lock_guard lock(m_queueMutex);
        dropped.swap(m_blocks);
        m_cushioned = false;
    }
}

bool QxAudioInWorker::popCapturedData(CapturedBlock& out) {
    if (m_stop) return false;
    CapturedBlock block;
    {
        std::lock_guard lock(m_queueMutex);
        if (m_blocks.empty()) {
            m_cushioned = false;
            return false;
        }
        if (!m_cushioned && m_blocks.size() < kCushionBlocks) return false;
        m_cushioned = true;
        block = std::move(m_blocks.front());
        m_blocks.pop_front();
    }
    if (block.samples.isEmpty() || block.bytes == 0) return false;
    out.samples = QByteArray(block.samples.constData(), block.samples.size());
    out.channels = block.channels;
    out.bytes = block.bytes;
    out.timeMs = block.timeMs;
    out.recordedAt = block.recordedAt;
    return true;
}

void QxAudioInWorker::doWork() {
    try {
        record();
    } catch (...) {
        // A failure inside the recording ends this run; the next start begins afresh.
    }
}

void QxAudioInWorker::record() {
    blog(LOG_INFO, "QXINFO:QxAudioInWorker::doWork");
    const int id = uintdeviceid(true);
    blog(LOG_INFO, "QXINFO:QxAudioInWorker::doWork id: %d", id);
    if (id == -1) {
        blog(LOG_INFO, "QXINFO:QxAudioInWorker::doWork emit deviceNotFound()");
        emit deviceNotFound();
        return;
    }
    // Listing may take a while when the server is slow: a stop meanwhile opens nothing.
    if (m_stop) {
        blog(LOG_INFO, "QXINFO:QxAudioInWorker::doWork stopped before the open");
        return;
    }

    HWAVEIN handle = nullptr;
    const MMRESULT result =
        waveInOpen(&handle, static_cast<UINT>(id), &m_format, reinterpret_cast<DWORD_PTR>(&waveInProc),
                   reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
    m_waveIn = handle;
    blog(LOG_INFO, "QXINFO:QxAudioInWorker::doWork result: %p",
         reinterpret_cast<void*>(static_cast<uintptr_t>(result)));
    for (WAVEHDR& header : m_headers) {
        waveInPrepareHeader(handle, &header, sizeof(WAVEHDR));
        waveInAddBuffer(handle, &header, sizeof(WAVEHDR));
    }
    waveInStart(handle);

    {
        std::unique_lock lock(m_stopMutex);
        while (!m_stop) m_stopChanged.wait_for(lock, kStopCheckInterval, [this] { return m_stop.load(); });
    }

    // The headers are unprepared while the device is still open: a closed handle is gone.
    waveInReset(handle);
    waveInStop(handle);
    for (WAVEHDR& header : m_headers) waveInUnprepareHeader(handle, &header, sizeof(WAVEHDR));
    waveInClose(handle);
    m_waveIn = nullptr;
    releaseBuffers();
}

int64_t QxAudioInWorker::wallClockMs() const { return QDateTime::currentMSecsSinceEpoch(); }

void CALLBACK QxAudioInWorker::waveInProc(HWAVEIN, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                                          DWORD_PTR) {
    if (message != WIM_DATA) return;
    auto* worker = reinterpret_cast<QxAudioInWorker*>(instance);
    if (!worker || worker->m_stop) return;
    try {
        worker->onBufferFull(reinterpret_cast<WAVEHDR*>(param1));
    } catch (...) {
        // The wave layer's thread must not see an exception; the block is lost.
    }
}

void QxAudioInWorker::onBufferFull(WAVEHDR* header) {
    CapturedBlock block;
    block.samples = QByteArray(header->lpData, static_cast<int>(header->dwBytesRecorded));
    block.timeMs = wallClockMs();
    block.recordedAt = std::chrono::steady_clock::now();
    block.channels = static_cast<int>(header->dwUser);
    block.bytes = static_cast<int>(header->dwBytesRecorded);
    {
        std::lock_guard lock(m_queueMutex);
        // Looked at again under the lock: a block must not land after uninit emptied the queue.
        if (m_stop) return;
        while (!m_blocks.empty() && block.recordedAt - m_blocks.front().recordedAt > kMaxBlockAge)
            m_blocks.pop_front();
        m_blocks.push_back(std::move(block));
    }
    HWAVEIN handle = m_waveIn;
    if (!m_stop && handle) waveInAddBuffer(handle, header, sizeof(WAVEHDR));
}
