// The simulated microphone and send path of the stand-in.
#include "audio_sender.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include "wav_file_writer.h"

namespace agora::standin {

AudioSender::~AudioSender() { stop(); }

void AudioSender::setFormat(int sampleRate, int channels) {
    m_sampleRate.store(sampleRate);
    m_channels.store(channels);
}

void AudioSender::start(const std::string& wavPath, int toneHz, int toneAmplitude) {
    if (m_thread.joinable()) {
        return;
    }
    m_wavPath = wavPath;
    m_toneHz = toneHz;
    m_toneAmplitude = toneAmplitude;
    m_frames.store(0);
    m_maxObserverUs.store(0);
    m_peakLevel.store(0);
    {
        std::lock_guard lock(m_stopMutex);
        m_stopRequested = false;
    }
    m_thread = std::thread([this] { run(); });
}

AudioSendStats AudioSender::stop() {
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_stopMutex);
            m_stopRequested = true;
        }
        m_stopWake.notify_one();
        m_thread.join();
    }
    return {m_frames.load(), m_maxObserverUs.load()};
}

void AudioSender::run() {
    pthread_setname_np(pthread_self(), "agora_audio");
    using Clock = std::chrono::steady_clock;
    constexpr auto kFrame = std::chrono::milliseconds(10);
    WavFileWriter wav;
    int wavRate = 0;
    int wavChannels = 0;
    std::vector<int16_t> samples;
    std::vector<int16_t> playback;
    uint64_t toneIndex = 0;
    auto next = Clock::now();
    const auto started = next;
    for (;;) {
        const int rate = m_sampleRate.load();
        const int channels = m_channels.load();
        const int perChannel = rate / 100;
        samples.assign(static_cast<size_t>(perChannel * channels), 0);
        if (m_toneHz > 0) {
            for (int j = 0; j < perChannel; ++j, ++toneIndex) {
                auto value = static_cast<int16_t>(
                    std::lround(m_toneAmplitude * std::sin(2 * std::numbers::pi * m_toneHz *
                                                           static_cast<double>(toneIndex) / rate)));
                std::fill_n(samples.begin() + j * channels, channels, value);
            }
        }
        media::AudioFrame frame;
        frame.samples = perChannel;
        frame.channels = channels;
        frame.samplesPerSec = rate;
        frame.buffer = samples.data();
        frame.renderTimeMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
        if (auto* observer = m_observer.load()) {
            auto before = Clock::now();
            observer->onRecordAudioFrame(frame);
            auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - before).count();
            m_maxObserverUs.store(std::max<int64_t>(m_maxObserverUs.load(), took));
        }
        double energy = 0;
        for (int16_t s : samples) {
            energy += static_cast<double>(s) * s;
        }
        double rms = samples.empty() ? 0 : std::sqrt(energy / static_cast<double>(samples.size()));
        auto level = static_cast<unsigned int>(std::min(255.0, std::round(rms * 255.0 / 32767.0)));
        unsigned int peak = m_peakLevel.load();
        while (level > peak && !m_peakLevel.compare_exchange_weak(peak, level)) {
        }
        if (!m_wavPath.empty()) {
            if (rate != wavRate || channels != wavChannels) {
                wav.open(m_wavPath, rate, channels);
                wavRate = rate;
                wavChannels = channels;
            }
            wav.write(samples.data(), samples.size());
        }
        m_frames.fetch_add(1);
        if (auto* observer = m_observer.load()) {
            playback.assign(samples.size(), 0);
            media::AudioFrame played = frame;
            played.buffer = playback.data();
            observer->onPlaybackAudioFrame(played);
            observer->onMixedAudioFrame(frame);
        }

        next += kFrame;
        auto now = Clock::now();
        if (now > next + 10 * kFrame) {
            next = now;  // an observer held us up: send on from now instead of in a burst
        }
        std::unique_lock lock(m_stopMutex);
        if (m_stopWake.wait_until(lock, next, [this] { return m_stopRequested; })) {
            return;
        }
    }
}

}  // namespace agora::standin
