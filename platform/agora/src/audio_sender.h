// AudioSender: the simulated microphone path of a joined channel. Its thread "agora_audio" makes one
// 10 ms recorded frame at a time (silence, or a tone when asked), hands it to the frame observer,
// and "sends" what the observer left: it measures the sent level and writes the sent audio to a WAV
// file when one is named.
//
// start()/stop() and the setters are called from the caller's and the event thread; the frame
// observer runs on the audio thread only. Shared values are atomics.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "agora/media_engine.h"

namespace agora::standin {

struct AudioSendStats {
    uint64_t frames = 0;        // frames sent since start
    int64_t maxObserverUs = 0;  // the longest onRecordAudioFrame call
};

class AudioSender final {
public:
    AudioSender() = default;
    ~AudioSender();
    AudioSender(const AudioSender&) = delete;
    AudioSender& operator=(const AudioSender&) = delete;

    void setObserver(media::IAudioFrameObserver* observer) { m_observer.store(observer); }
    // Takes effect with the next frame.
    void setFormat(int sampleRate, int channels);
    void start(const std::string& wavPath, int toneHz, int toneAmplitude);
    AudioSendStats stop();

    // The highest frame level (0 to 255, RMS-based) since the last call.
    unsigned int takePeakLevel() { return m_peakLevel.exchange(0); }
    uint64_t frameCount() const { return m_frames.load(); }

private:
    void run();

    std::atomic<media::IAudioFrameObserver*> m_observer{nullptr};
    std::atomic<int> m_sampleRate{48000};
    std::atomic<int> m_channels{1};
    std::atomic<unsigned int> m_peakLevel{0};
    std::atomic<uint64_t> m_frames{0};
    std::atomic<int64_t> m_maxObserverUs{0};
    std::string m_wavPath;  // set before the thread starts
    int m_toneHz = 0;
    int m_toneAmplitude = 0;
    std::mutex m_stopMutex;
    std::condition_variable m_stopWake;
    bool m_stopRequested = false;  // guarded by m_stopMutex
    std::thread m_thread;
};

}  // namespace agora::standin
