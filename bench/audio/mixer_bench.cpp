// The playout mix of eight guests, once per 10 ms: the engine's mixer, which plays every stream, against
// WebRTC's default mixer, which plays the three loudest. Each source hands over a decoded 10 ms frame of
// its own tone at 48 kHz, as a receive stream does after its jitter buffer, so the copies the mixer asks
// for are counted in both; what differs is the ranking, the sum and the limiter. The output is stereo,
// as the PulseAudio device plays it. bench/line/line_bench.py runs this for its CPU table.
#include <api/audio/audio_frame.h>
#include <api/audio/audio_mixer.h>
#include <benchmark/benchmark.h>
#include <modules/audio_mixer/audio_mixer_impl.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "sdk/engine/pc_factory.h"

namespace {

constexpr int kRate = 48000;
constexpr size_t kFrames = kRate / 100;
constexpr size_t kOutputChannels = 2;
constexpr int kGuests = 8;

class ToneSource final : public webrtc::AudioMixer::Source {
public:
    ToneSource(int ssrc, double hz) : m_ssrc(ssrc), m_samples(kFrames) {
        for (size_t i = 0; i < kFrames; ++i) {
            m_samples[i] = static_cast<int16_t>(3000 * std::sin(2 * std::numbers::pi * hz * i / kRate));
        }
    }

    AudioFrameInfo GetAudioFrameWithInfo(int sampleRateHz, webrtc::AudioFrame* frame) override {
        frame->UpdateFrame(0, m_samples.data(), kFrames, sampleRateHz, webrtc::AudioFrame::kNormalSpeech,
                           webrtc::AudioFrame::kVadActive, 1);
        return AudioFrameInfo::kNormal;
    }
    int Ssrc() const override { return m_ssrc; }
    int PreferredSampleRate() const override { return kRate; }

private:
    const int m_ssrc;
    std::vector<int16_t> m_samples;
};

// Argument: how many streams the mixer plays at most.
void BM_MixEightGuests(benchmark::State& state) {
    const rtc::scoped_refptr<webrtc::AudioMixerImpl> mixer =
        webrtc::AudioMixerImpl::Create(static_cast<int>(state.range(0)));
    std::vector<std::unique_ptr<ToneSource>> sources;
    for (int i = 0; i < kGuests; ++i) {
        sources.push_back(std::make_unique<ToneSource>(1000 + i, 300.0 + 40 * i));
        mixer->AddSource(sources.back().get());
    }
    webrtc::AudioFrame mixed;
    for (auto _ : state) {
        mixer->Mix(kOutputChannels, &mixed);
        benchmark::DoNotOptimize(mixed.data());
    }
    for (const std::unique_ptr<ToneSource>& source : sources) {
        mixer->RemoveSource(source.get());
    }
}
BENCHMARK(BM_MixEightGuests)
    ->Arg(webrtc::AudioMixerImpl::kDefaultNumberOfMixedAudioSources)
    ->Arg(qxrtc::PcFactory::kMixedStreamsLimit);

}  // namespace

BENCHMARK_MAIN();
