// QxAudioInWorker: records the studio's music from a wave-input device in 10 ms blocks.
//
// Lives on the adapter's capture thread (doWork); the wave callback queues blocks on the wave
// layer's thread, and the adapter takes them on the vendor's audio thread (popCapturedData). The
// queue keeps no audio older than 200 ms (by the steady clock) when a new block arrives, and hands
// out blocks only with a cushion of kCushionBlocks in hand. m_queueMutex guards the blocks and the
// cushion (a std::mutex: every use writes, and ThreadSanitizer sees it); m_stopMutex and
// m_stopChanged only wake the recording loop when the stop flag is set.
#pragma once

#include <QByteArray>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "wrapper/vendors/qx_audio_device_worker.h"

struct CapturedBlock {
    QByteArray samples;  // interleaved signed 16-bit samples
    int channels = 0;
    int bytes = 0;
    int64_t timeMs = 0;  // when it was recorded, milliseconds since the epoch
    // When it was recorded on the steady clock: its age in the queue, unmoved by wall-clock steps.
    std::chrono::steady_clock::time_point recordedAt;
};

class QxAudioInWorker : public QxAudioDeviceWorker {
    Q_OBJECT
public:
    static constexpr auto kMaxBlockAge = std::chrono::milliseconds(200);
    // Blocks queued before the first is handed out, after the start and whenever the queue ran dry.
    static constexpr size_t kCushionBlocks = 3;

    QxAudioInWorker();
    ~QxAudioInWorker() override;

    int init() override;
    void uninit() override;
    // Hands the oldest captured block to the caller; true when it delivered samples.
    bool popCapturedData(CapturedBlock& out);

private slots:
    void doWork();

protected:
    // The wall clock the blocks are stamped with (wave layer's thread); virtual so that a test can
    // step it.
    virtual int64_t wallClockMs() const;

    std::deque<CapturedBlock> m_blocks;
    bool m_cushioned = false;  // the queue has held kCushionBlocks since it was last empty
    std::mutex m_queueMutex;

private:
    static void CALLBACK waveInProc(HWAVEIN handle, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                                    DWORD_PTR param2);
    void onBufferFull(WAVEHDR* header);
    void record();

    std::atomic<HWAVEIN> m_waveIn{nullptr};
    std::mutex m_stopMutex;
    std::condition_variable m_stopChanged;
};
