// Cost of the frame relay per 10 ms frame, and proof that it allocates nothing: the binary's allocations
// are counted over each benchmark's timed loop, and one allocation fails the benchmark. Measured: the
// relay alone (hook description, lookup of the application's observer, translation, call), and a real
// audio processing module's capture and render calls with and without the hook, whose difference is
// what the hook adds to the audio threads. Single-threaded.
#include <benchmark/benchmark.h>
#include <modules/audio_processing/include/audio_processing.h>

#include <atomic>
#include <vector>

#include "bench/ext/allocation_counter.h"
#include "sdk/webrtc-ext/audio_level_meter.h"
#include "sdk/webrtc-ext/frame_hook_audio_processing.h"
#include "sdk/webrtc-ext/rtc_audio_observer_proxy.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kSamples = kRate / 100 * kChannels;

// Touches the frame and nothing more, so that the relay's own cost is what is measured.
class TouchingObserver final : public qxrtc::IAudioFrameObserver {
public:
    bool onRecordAudioFrame(qxrtc::RtcAudioFrame& frame) override {
        frame.data[0] = static_cast<int16_t>(frame.data[0] + 1);
        return true;
    }
    bool onPlaybackAudioFrame(qxrtc::RtcAudioFrame& frame) override {
        benchmark::DoNotOptimize(frame.data[0]);
        return true;
    }
};

TouchingObserver g_observer;
std::atomic<qxrtc::IAudioFrameObserver*> g_registered{&g_observer};

qxrtc::IAudioFrameObserver* registered() { return g_registered.load(); }

// Counts allocations over the timed loop and fails the benchmark when there was one.
class AllocationCount {
public:
    explicit AllocationCount(benchmark::State& state)
        : m_state(state), m_start(qxrtc::bench::allocationCount()) {}
    ~AllocationCount() {
        const long allocations = qxrtc::bench::allocationCount() - m_start;
        m_state.counters["allocations"] = static_cast<double>(allocations);
        if (allocations != 0) {
            m_state.SkipWithError("the relay allocated");
        }
    }
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

private:
    benchmark::State& m_state;
    const long m_start;
};

void BM_RelayCapture(benchmark::State& state) {
    qxrtc::RtcAudioObserverProxy proxy(registered);
    std::vector<int16_t> samples(kSamples);
    webrtc::ApmFrameInfo frame{kRate / 100, kChannels, kRate, samples.data()};
    AllocationCount count(state);
    for (auto _ : state) {
        proxy.OnCaptureFrame(&frame);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RelayCapture);

void BM_RelayRender(benchmark::State& state) {
    qxrtc::RtcAudioObserverProxy proxy(registered);
    std::vector<int16_t> samples(kSamples);
    webrtc::ApmFrameInfo frame{kRate / 100, kChannels, kRate, samples.data()};
    AllocationCount count(state);
    for (auto _ : state) {
        proxy.OnRenderFrame(&frame);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RelayRender);

// The capture hook also measures the level of what is sent.
void BM_CaptureLevel(benchmark::State& state) {
    qxrtc::AudioLevelMeter meter;
    std::vector<int16_t> samples(kSamples, 100);
    AllocationCount count(state);
    for (auto _ : state) {
        meter.process(samples.data(), kRate / 100, kChannels, 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CaptureLevel);

// state.range(0): 0 plain WebRTC module, 1 the hooked module without observer, 2 with the relay attached.
rtc::scoped_refptr<webrtc::AudioProcessing> makeModule(int variant, qxrtc::RtcAudioObserverProxy& proxy) {
    if (variant == 0) {
        return webrtc::AudioProcessingBuilder().Create();
    }
    rtc::scoped_refptr<qxrtc::FrameHookAudioProcessing> hooked = qxrtc::FrameHookAudioProcessing::Create();
    if (variant == 2) {
        hooked->setFrameObserver(&proxy);
    }
    return hooked;
}

void BM_ModuleCapture(benchmark::State& state) {
    qxrtc::RtcAudioObserverProxy proxy(registered);
    rtc::scoped_refptr<webrtc::AudioProcessing> apm = makeModule(static_cast<int>(state.range(0)), proxy);
    const webrtc::StreamConfig config(kRate, kChannels);
    std::vector<int16_t> samples(kSamples, 100);
    apm->ProcessStream(samples.data(), config, config, samples.data());
    AllocationCount count(state);
    for (auto _ : state) {
        apm->ProcessStream(samples.data(), config, config, samples.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ModuleCapture)->Arg(0)->Arg(1)->Arg(2);

void BM_ModuleRender(benchmark::State& state) {
    qxrtc::RtcAudioObserverProxy proxy(registered);
    rtc::scoped_refptr<webrtc::AudioProcessing> apm = makeModule(static_cast<int>(state.range(0)), proxy);
    const webrtc::StreamConfig config(kRate, kChannels);
    std::vector<int16_t> samples(kSamples, 100);
    apm->ProcessReverseStream(samples.data(), config, config, samples.data());
    AllocationCount count(state);
    for (auto _ : state) {
        apm->ProcessReverseStream(samples.data(), config, config, samples.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ModuleRender)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
