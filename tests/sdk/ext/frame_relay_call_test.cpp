// The extensions in a real call between two of our peer connections inside a private network namespace
// (tests/support/in_netns.sh): the sender captures a tone from a WAV file through the SDK's factory (its
// encoder factory and hooked audio processing module), the receiver measures what arrives with a level
// meter on the received track and with the relay's playback frames. Doubling every recorded sample in
// the sender's observer must make the receiver's level 6 dB louder. The test carries the offer and the
// answer itself, as the gateway would, with the trickled candidates written into them.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "sdk/engine/janus_connection.h"
#include "sdk/webrtc-ext/audio_level_meter.h"
#include "sdk/webrtc-ext/rtc_audio_observer_proxy.h"
#include "sdk_log_capture.h"
#include "tests/sdk/pc/pc_test_env.h"
#include "wav_tone.h"

namespace qxrtc {
namespace {

using Record = test::RecordingLink::Record;

constexpr int kRate = 48000;
constexpr double kPeak = 2000.0;  // leaves room for the gain control and the doubling

std::string withCandidates(std::string sdp, uint64_t handleId, const Record& record) {
    for (const auto& [handle, line] : record.candidates) {
        if (handle == handleId) {
            sdp += "a=" + line + "\r\n";
        }
    }
    return sdp;
}

Json::Value jsepOf(const std::string& type, const std::string& sdp) {
    Json::Value jsep;
    jsep["type"] = type;
    jsep["sdp"] = sdp;
    return jsep;
}

bool hasCandidate(const Record& r, uint64_t handleId) {
    return std::any_of(r.candidates.begin(), r.candidates.end(),
                       [handleId](const auto& candidate) { return candidate.first == handleId; });
}

// The sender's application: doubles the recorded samples (saturating) while asked to.
class DoublingObserver final : public qxrtc::IAudioFrameObserver {
public:
    std::atomic<bool> doubling{false};
    std::atomic<int> recorded{0};

    bool onRecordAudioFrame(RtcAudioFrame& frame) override {
        if (doubling.load()) {
            for (int i = 0; i < frame.samplesPerChannel * frame.channelCount; ++i) {
                frame.data[i] = static_cast<int16_t>(std::clamp(frame.data[i] * 2, -32768, 32767));
            }
        }
        recorded.fetch_add(1);
        return true;
    }
    bool onPlaybackAudioFrame(RtcAudioFrame&) override { return true; }
};

// The receiver's application: the level of every played frame.
class PlaybackLevels final : public qxrtc::IAudioFrameObserver {
public:
    bool onRecordAudioFrame(RtcAudioFrame&) override { return true; }
    bool onPlaybackAudioFrame(RtcAudioFrame& frame) override {
        const int level = AudioLevelMeter::levelOf(
            frame.data, static_cast<size_t>(frame.samplesPerChannel * frame.channelCount));
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_levels.push_back(level);
        }
        m_changed.notify_all();
        return true;
    }

    // The median level of `count` frames played after the next `skip` frames; -1 on timeout.
    int medianOfNext(size_t skip, size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        const size_t from = m_levels.size() + skip;
        if (!m_changed.wait_for(lock, test::kEventTimeout, [&] { return m_levels.size() >= from + count; })) {
            return -1;
        }
        std::vector<int> window(m_levels.begin() + static_cast<long>(from),
                                m_levels.begin() + static_cast<long>(from + count));
        std::nth_element(window.begin(), window.begin() + static_cast<long>(count / 2), window.end());
        return window[count / 2];
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_levels;
};

std::atomic<qxrtc::IAudioFrameObserver*> g_senderApp{nullptr};
std::atomic<qxrtc::IAudioFrameObserver*> g_receiverApp{nullptr};

struct Side {
    Side(const std::string& input, RtcAudioObserverProxy::ObserverLookup lookup)
        : env(input, ""), manager(env.thread(), env.factory(), link), proxy(lookup) {
        manager.setTurnServer("198.18.0.1", 3478);  // nothing listens: the relay is never used
        env.factory().apm()->setFrameObserver(&proxy);
    }
    ~Side() { env.factory().apm()->setFrameObserver(nullptr); }

    test::PcEnv env;
    test::RecordingLink link;
    PeerConnectionManager manager;
    RtcAudioObserverProxy proxy;
};

TEST(FrameRelayCall, DoublingRecordedSamplesMakesTheReceivedAudio6dbLouder) {
    setenv("QXRTC_TURN_PASSWORD", "exttest1", 1);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qxrtc_ext_call_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(test::writeToneWav((dir / "tone.wav").string(), 1000, kPeak));
    test::SdkLogCapture logs;

    DoublingObserver senderApp;
    PlaybackLevels receiverApp;
    g_senderApp.store(&senderApp);
    g_receiverApp.store(&receiverApp);
    auto sender = std::make_unique<Side>((dir / "tone.wav").string(), [] { return g_senderApp.load(); });
    auto receiver = std::make_unique<Side>("", [] { return g_receiverApp.load(); });

    sender->manager.onPublisherJoined(1, 100);
    ASSERT_TRUE(
        sender->link.waitFor([](const Record& r) { return !r.offers.empty() && hasCandidate(r, 1); }));
    const Record offered = sender->link.record();
    receiver->manager.subscriberHandleRemoteJsep(
        2, 100, "sender", jsepOf("offer", withCandidates(offered.offers[0].second, 1, offered)));
    ASSERT_TRUE(
        receiver->link.waitFor([](const Record& r) { return !r.answers.empty() && hasCandidate(r, 2); }));
    const Record answered = receiver->link.record();
    sender->manager.onPublisherRemoteJsep(
        1, 100, jsepOf("answer", withCandidates(answered.answers[0].second, 2, answered)));
    ASSERT_TRUE(logs.waitForContaining("onIceConnected: [handleId](1)", test::kEventTimeout));

    AudioLevelMeter received;
    bool sinkAdded = false;
    receiver->manager.withConnection(2, [&](JanusConnection& c) {
        if (c.track) {
            c.track->AddSink(&received);
            sinkAdded = true;
        }
    });
    ASSERT_TRUE(sinkAdded);

    // Wait for the tone to come through and settle (gain control, jitter buffer).
    int before = -1;
    const auto deadline = std::chrono::steady_clock::now() + test::kEventTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        before = receiverApp.medianOfNext(100, 100);
        if (before >= 0 && before < 60 && std::abs(receiverApp.medianOfNext(0, 100) - before) <= 1) {
            break;
        }
    }
    ASSERT_GE(before, 0);
    ASSERT_LT(before, 60) << "no tone arrived";
    EXPECT_NEAR(received.level(), before, 3);
    EXPECT_NEAR(sender->env.factory().apm()->captureLevel().level(), before, 3);

    senderApp.doubling.store(true);
    const int after = receiverApp.medianOfNext(150, 100);
    RecordProperty("levelBefore", before);
    RecordProperty("levelAfter", after);
    EXPECT_NEAR(before - after, 6, 2) << "before " << before << ", after " << after;
    EXPECT_NEAR(received.level(), after, 3);
    EXPECT_NEAR(sender->env.factory().apm()->captureLevel().level(), after, 3);
    EXPECT_GT(senderApp.recorded.load(), 0);

    receiver->manager.withConnection(2, [&](JanusConnection& c) { c.track->RemoveSink(&received); });
    receiver.reset();
    sender.reset();
    g_senderApp.store(nullptr);
    g_receiverApp.store(nullptr);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qxrtc
