// Costs of the engine's audio on the threads that matter: one run of the volume indication over nine
// connections (the timer thread's work: nine level reads, smoothing, the entries), and the frame relay as
// the engine attaches it (the processing module's capture and render calls through the engine's proxy,
// which looks the application's observer up on the engine at every frame). The relay benchmarks count
// the allocations of the calling thread over their timed loop (the counter of the extension benchmarks)
// and fail on one. Single-threaded apart from the engine's own threads, which idle meanwhile.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "bench/ext/allocation_counter.h"
#include "sdk/engine/quexon_rtc_engine_impl.h"
#include "sdk/engine/volume_indicator.h"
#include "sdk/webrtc-ext/audio_level_meter.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kFrames = kRate / 100;
constexpr uint32_t kConnections = 9;

// Allocations of the benchmark's own thread, which stands for the audio thread: the engine's threads
// allocate now and then meanwhile.
void failOnAllocations(benchmark::State& state, long before) {
    const long allocations = qxrtc::bench::threadAllocationCount() - before;
    state.counters["allocations"] = static_cast<double>(allocations);
    if (allocations != 0) {
        state.SkipWithError("allocated on the audio path");
    }
}

void BM_VolumeIndicationRun(benchmark::State& state) {
    std::array<qxrtc::AudioLevelMeter, kConnections> meters;
    std::array<std::atomic<uint8_t>, kConnections> stored{};
    std::vector<int16_t> frame(kFrames, 3000);
    for (qxrtc::AudioLevelMeter& meter : meters) {
        meter.process(frame.data(), kFrames, 1, rtc::TimeMillis());
    }
    qxrtc::VolumeIndicator indicator;
    indicator.setSmooth(3);
    std::mutex connectionsMutex;
    const long before = qxrtc::bench::threadAllocationCount();
    for (auto _ : state) {
        std::lock_guard lock(connectionsMutex);
        indicator.begin();
        indicator.addOwn(stored[0], meters[0].level());
        for (uint32_t i = 1; i < kConnections; ++i) {
            indicator.addRemote(1000 + i, stored[i], meters[i].level());
        }
        benchmark::DoNotOptimize(indicator.speakers());
    }
    failOnAllocations(state, before);
}
BENCHMARK(BM_VolumeIndicationRun);

class DoublingObserver final : public qxrtc::IAudioFrameObserver {
public:
    bool onRecordAudioFrame(qxrtc::RtcAudioFrame& frame) override {
        const int count = frame.samplesPerChannel * frame.channelCount;
        for (int i = 0; i < count; ++i) {
            frame.data[i] = static_cast<int16_t>(frame.data[i] / 2 * 2);
        }
        return true;
    }
    bool onPlaybackAudioFrame(qxrtc::RtcAudioFrame& frame) override {
        benchmark::DoNotOptimize(frame.data[0]);
        return true;
    }
};

// The engine, initialised on the file audio device, with the observer registered; released at exit.
class EngineFixture {
public:
    EngineFixture() {
        ::setenv("QXRTC_AUDIO", "file", 1);
        m_engine = qxrtc::QuexonRtcEngineImpl::instance();
        const qxrtc::EngineContext context{&m_handler, "bench"};
        m_ready = m_engine->initialize(context) == qxrtc::kResultOk;
        m_engine->registerAudioFrameObserver(&m_observer);
    }
    ~EngineFixture() { m_engine->release(); }
    bool ready() const { return m_ready; }
    qxrtc::FrameHookAudioProcessing& apm() { return *m_engine->pcFactory()->apm(); }

private:
    qxrtc::IRtcEngineEventHandler m_handler;
    DoublingObserver m_observer;
    qxrtc::QuexonRtcEngineImpl* m_engine = nullptr;
    bool m_ready = false;
};

EngineFixture& engine() {
    static EngineFixture fixture;
    return fixture;
}

void BM_EngineRelayCapture(benchmark::State& state) {
    if (!engine().ready()) {
        state.SkipWithError("the engine did not initialise");
        return;
    }
    const webrtc::StreamConfig config(kRate, kChannels);
    // WebRTC's analog gain control logs now and then from inside the module, and its logging allocates:
    // that is the module's own, with or without the hook, so it is off here, where the relay is measured.
    webrtc::AudioProcessing::Config apmConfig = engine().apm().GetConfig();
    apmConfig.gain_controller1.analog_gain_controller.enabled = false;
    engine().apm().ApplyConfig(apmConfig);
    // A steady quiet input each time, with the microphone's analog level set first, as the voice engine
    // does.
    const std::vector<int16_t> input(kFrames * kChannels, 100);
    std::vector<int16_t> output(kFrames * kChannels);
    const auto capture = [&] {
        engine().apm().set_stream_analog_level(engine().apm().recommended_stream_analog_level());
        engine().apm().ProcessStream(input.data(), config, config, output.data());
    };
    capture();
    const long before = qxrtc::bench::threadAllocationCount();
    for (auto _ : state) {
        capture();
        benchmark::ClobberMemory();
    }
    failOnAllocations(state, before);
}
BENCHMARK(BM_EngineRelayCapture);

void BM_EngineRelayRender(benchmark::State& state) {
    if (!engine().ready()) {
        state.SkipWithError("the engine did not initialise");
        return;
    }
    const webrtc::StreamConfig config(kRate, kChannels);
    std::vector<int16_t> samples(kFrames * kChannels, 100);
    engine().apm().ProcessReverseStream(samples.data(), config, config, samples.data());
    const long before = qxrtc::bench::threadAllocationCount();
    for (auto _ : state) {
        engine().apm().ProcessReverseStream(samples.data(), config, config, samples.data());
        benchmark::ClobberMemory();
    }
    failOnAllocations(state, before);
}
BENCHMARK(BM_EngineRelayRender);

}  // namespace

BENCHMARK_MAIN();
