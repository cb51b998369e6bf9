// The host's Opus encoder as the publisher negotiates it (the fmtp line the engine writes into the
// gateway's answer): the expected loss pinned at 50 %, as the engine always asks, against the same format
// with the loss left to the receiver's reports (none here, so 0 %). With that much loss expected Opus
// adds in-band redundancy to every packet. Each iteration encodes 20 ms (two 10 ms frames) of a
// voice-like signal at 48 kHz. bench/line/line_bench.py prints this beside its CPU table.
#include <api/audio_codecs/audio_encoder.h>
#include <api/audio_codecs/audio_format.h>
#include <benchmark/benchmark.h>
#include <rtc_base/buffer.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "sdk/webrtc-ext/sdk_audio_encoder_factory.h"

namespace {

constexpr int kRate = 48000;
constexpr size_t kFrame = kRate / 100;
constexpr int kPayloadType = 111;

// Ten seconds of a vowel-like buzz (a 140 Hz fundamental with falling harmonics) whose loudness rises
// and falls four times a second, over a little noise.
std::vector<int16_t> VoiceLike() {
    std::vector<int16_t> samples(static_cast<size_t>(kRate) * 10);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 60.0);
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        double voice = 0;
        for (int harmonic = 1; harmonic <= 20; ++harmonic) {
            voice += std::sin(2 * std::numbers::pi * 140 * harmonic * t) / harmonic;
        }
        const double envelope = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 4 * t);
        samples[i] = static_cast<int16_t>(5000 * envelope * voice + noise(random));
    }
    return samples;
}

// Argument: 1 for the engine's pinned loss rate, 0 for the receiver-driven one.
void BM_EncodeTwentyMilliseconds(benchmark::State& state) {
    webrtc::SdpAudioFormat format("opus", kRate, 2,
                                  {{"minptime", "10"},
                                   {"useinbandfec", "1"},
                                   {"maxplaybackrate", "48000"},
                                   {"maxaveragebitrate", "128000"},
                                   {"usedtx", "0"},
                                   {"setlossrateself", state.range(0) ? "1" : "0"},
                                   {"inbandfeclossrate", "50"}});
    std::unique_ptr<webrtc::AudioEncoder> encoder =
        qxrtc::CreateSdkAudioEncoderFactory()->MakeAudioEncoder(kPayloadType, format, absl::nullopt);
    if (!encoder) {
        state.SkipWithError("no Opus encoder for the negotiated format");
        return;
    }
    const std::vector<int16_t> voice = VoiceLike();
    rtc::Buffer encoded;
    size_t offset = 0;
    uint32_t timestamp = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        for (int half = 0; half < 2; ++half) {
            if (offset + kFrame > voice.size()) offset = 0;
            encoded.Clear();
            const webrtc::AudioEncoder::EncodedInfo info = encoder->Encode(
                timestamp, rtc::ArrayView<const int16_t>(voice.data() + offset, kFrame), &encoded);
            bytes += info.encoded_bytes;
            offset += kFrame;
            timestamp += kFrame;
        }
    }
    state.counters["bytes_per_packet"] =
        benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_EncodeTwentyMilliseconds)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
