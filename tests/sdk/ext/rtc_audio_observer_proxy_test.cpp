// The frame relay: the description the application receives, which of its operations is called, that
// its result and its absence change nothing, that a detach waits for the frame still inside the old
// observer, and the relay working over a real audio processing module.
#include "sdk/webrtc-ext/rtc_audio_observer_proxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "sdk/webrtc-ext/frame_hook_audio_processing.h"
#include "tests/sdk/ext/audio_frames.h"

namespace qxrtc {
namespace {

// Stands in for the application's observer as the engine would hand it out.
std::atomic<qxrtc::IAudioFrameObserver*> g_registered{nullptr};

// The proxy is given this function rather than a pointer, so it can look up the current observer
// again while it runs; tests switch observers just by storing into the global.
qxrtc::IAudioFrameObserver* registeredObserver() { return g_registered.load(); }

class AppObserver final : public qxrtc::IAudioFrameObserver {
public:
    bool result = true;
    bool doubleRecorded = false;
    // Copies of the descriptions only: each copy's data still points at the caller's samples, so
    // it can be compared with that buffer but must not be read once the buffer is gone.
    std::vector<RtcAudioFrame> recorded;
    std::vector<RtcAudioFrame> played;

    bool onRecordAudioFrame(RtcAudioFrame& frame) override {
        recorded.push_back(frame);
        if (doubleRecorded) {
            // The channels share one buffer, so the loop covers samples per channel times
            // channels: 480 * 2 = 960 values for a stereo frame.
            for (int i = 0; i < frame.samplesPerChannel * frame.channelCount; ++i) {
                // The product is computed as int and narrowed back; it keeps its value only for
                // samples from -16384 to 16383.
                frame.data[i] = static_cast<int16_t>(frame.data[i] * 2);
            }
        }
        return result;
    }
    bool onPlaybackAudioFrame(RtcAudioFrame& frame) override {
        played.push_back(frame);
        return result;
    }
};

class RelayTest : public testing::Test {
protected:
    // The observers are locals of the test bodies and already destroyed here, while the global
    // outlives each test; clearing it keeps the next test from starting with a dangling pointer.
    void TearDown() override { g_registered.store(nullptr); }

    RtcAudioObserverProxy m_proxy{registeredObserver};
};

TEST_F(RelayTest, RecordedFrameIsDescribedOverTheModulesSamples) {
    AppObserver app;
    g_registered.store(&app);
    std::vector<int16_t> samples(960, 5);
    webrtc::ApmFrameInfo info{480, 2, 48000, samples.data()};
    EXPECT_TRUE(m_proxy.OnCaptureFrame(&info));
    ASSERT_EQ(app.recorded.size(), 1u);
    EXPECT_TRUE(app.played.empty());
    const RtcAudioFrame& frame = app.recorded[0];
    EXPECT_EQ(frame.samplesPerChannel, 480);
    EXPECT_EQ(frame.sampleBytes, 2);
    EXPECT_EQ(frame.channelCount, 2);
    EXPECT_EQ(frame.sampleRate, 48000);
    // The same address, not equal contents: the application must get the module's own buffer, or
    // what it writes would never reach the module.
    EXPECT_EQ(frame.data, samples.data());
}

TEST_F(RelayTest, PlayedFrameGoesToThePlaybackOperation) {
    AppObserver app;
    g_registered.store(&app);
    std::vector<int16_t> samples(160, 5);
    webrtc::ApmFrameInfo info{160, 1, 16000, samples.data()};
    EXPECT_TRUE(m_proxy.OnRenderFrame(&info));
    ASSERT_EQ(app.played.size(), 1u);
    EXPECT_TRUE(app.recorded.empty());
    EXPECT_EQ(app.played[0].samplesPerChannel, 160);
    EXPECT_EQ(app.played[0].channelCount, 1);
    EXPECT_EQ(app.played[0].sampleRate, 16000);
    EXPECT_EQ(app.played[0].data, samples.data());
}

TEST_F(RelayTest, TrueWhateverTheObserverAnswersAndWithoutOne) {
    std::vector<int16_t> samples(480, 9);
    webrtc::ApmFrameInfo info{480, 1, 48000, samples.data()};
    // Nothing is registered for these first two frames; the later pair meets an observer that
    // answers false.
    EXPECT_TRUE(m_proxy.OnCaptureFrame(&info));
    EXPECT_TRUE(m_proxy.OnRenderFrame(&info));
    AppObserver app;
    app.result = false;
    g_registered.store(&app);
    EXPECT_TRUE(m_proxy.OnCaptureFrame(&info));
    EXPECT_TRUE(m_proxy.OnRenderFrame(&info));
    EXPECT_EQ(app.recorded.size(), 1u);
    EXPECT_EQ(app.played.size(), 1u);
    EXPECT_EQ(samples, std::vector<int16_t>(480, 9));
}

TEST_F(RelayTest, RegisteringReplacingAndClearingTakeEffectAtTheNextFrame) {
    std::vector<int16_t> samples(480);
    webrtc::ApmFrameInfo info{480, 1, 48000, samples.data()};
    AppObserver first;
    AppObserver second;
    // Of the five frames, this one and the last find no observer, the second goes to the first
    // observer and the next two to the second.
    m_proxy.OnCaptureFrame(&info);
    g_registered.store(&first);
    m_proxy.OnCaptureFrame(&info);
    g_registered.store(&second);
    m_proxy.OnCaptureFrame(&info);
    m_proxy.OnCaptureFrame(&info);
    g_registered.store(nullptr);
    m_proxy.OnCaptureFrame(&info);
    EXPECT_EQ(first.recorded.size(), 1u);
    EXPECT_EQ(second.recorded.size(), 2u);
}

// An observer whose every call takes its time; whether a call is running is counted outside it, so it
// can be read once the observer is gone.
class SlowObserver final : public qxrtc::IAudioFrameObserver {
public:
    SlowObserver(std::atomic<int>& running, std::function<void()> inside)
        : m_running(running), m_inside(std::move(inside)) {}

    bool onRecordAudioFrame(RtcAudioFrame&) override { return stay(); }
    bool onPlaybackAudioFrame(RtcAudioFrame&) override { return stay(); }

private:
    bool stay() {
        // Raised before the pause, so a test that reads 1 knows the audio thread is inside the
        // observer.
        ++m_running;
        m_inside();
        ++m_frames;  // touches the observer after the pause: freed by then, ASan says so
        // Lowered last, after the final use of a member, so a count of 0 means the observer is no
        // longer touched and may be freed.
        --m_running;
        return true;
    }

    std::atomic<int>& m_running;
    std::function<void()> m_inside;
    int m_frames = 0;
};

struct DirectionCase {
    const char* name;
    bool (RtcAudioObserverProxy::*frame)(webrtc::ApmFrameInfo*);
};

class DetachTest : public RelayTest, public testing::WithParamInterface<DirectionCase> {
protected:
    // Runs one frame of the case's direction on a thread of its own, as the audio thread would.
    std::future<bool> frameOnAudioThread() {
        // The async policy forces a separate thread; a deferred call would run only inside get(),
        // on the test thread. The samples live in the lambda and so last as long as the frame.
        return std::async(std::launch::async, [this] {
            std::vector<int16_t> samples(480);
            webrtc::ApmFrameInfo info{480, 1, 48000, samples.data()};
            return (m_proxy.*GetParam().frame)(&info);
        });
    }

    // Polls until the condition holds and gives up with false after 20 seconds, so a wait whose
    // condition never comes true ends instead of hanging the test.
    static bool waitUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

TEST_P(DetachTest, ReturnsOnlyOnceTheFrameInsideTheOldObserverIsDone) {
    std::atomic<int> running{0};
    std::atomic<bool> release{false};
    auto observer =
        std::make_unique<SlowObserver>(running, [&] { waitUntil([&] { return release.load(); }); });
    g_registered.store(observer.get());
    std::future<bool> frame = frameOnAudioThread();
    // The detach must start with the frame already inside the observer; before that it could
    // rightly return at once and the test would show nothing.
    ASSERT_TRUE(waitUntil([&] { return running.load() == 1; }));

    // Unregistering comes before waiting, so that a later frame no longer finds the old observer
    // and only the one in progress is left to wait for.
    g_registered.store(nullptr);
    std::future<void> detach = std::async(std::launch::async, [this] { m_proxy.waitForFramesInProgress(); });
    EXPECT_EQ(detach.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "returned while the observer was still being called";
    release.store(true);
    detach.get();
    EXPECT_EQ(running.load(), 0);
    // Freed before the frame's result is collected, so the audio thread may still be on its way
    // out of the relay; an access to the observer at that point would be a use after free.
    observer.reset();  // what the application does once the detach returned
    EXPECT_TRUE(frame.get());
}

TEST_P(DetachTest, FromInsideTheObserverReturnsAtOnce) {
    std::atomic<int> running{0};
    // The detach runs on the thread that is delivering the frame, so waiting for that frame to end
    // would mean waiting for itself.
    SlowObserver observer(running, [this] {
        g_registered.store(nullptr);
        m_proxy.waitForFramesInProgress();
    });
    g_registered.store(&observer);
    std::future<bool> frame = frameOnAudioThread();
    ASSERT_EQ(frame.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the detach deadlocked";
    EXPECT_TRUE(frame.get());
    EXPECT_EQ(g_registered.load(), nullptr);
}

TEST_P(DetachTest, WithoutAFrameInProgressReturnsAtOnce) {
    std::atomic<int> running{0};
    SlowObserver observer(running, [] {});
    g_registered.store(&observer);
    // Collecting the result ensures the frame has ended before the detach, which also shows that a
    // finished frame leaves nothing behind to wait for.
    EXPECT_TRUE(frameOnAudioThread().get());
    g_registered.store(nullptr);
    std::future<void> detach = std::async(std::launch::async, [this] { m_proxy.waitForFramesInProgress(); });
    EXPECT_EQ(detach.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

INSTANTIATE_TEST_SUITE_P(Directions, DetachTest,
                         testing::Values(DirectionCase{"Capture", &RtcAudioObserverProxy::OnCaptureFrame},
                                         DirectionCase{"Render", &RtcAudioObserverProxy::OnRenderFrame}),
                         [](const testing::TestParamInfo<DirectionCase>& info) { return info.param.name; });

// The whole chain on a real module: what the application writes into a recorded frame is what comes out
// of the module, and the played frames are left alone.
TEST_F(RelayTest, DoublingRecordedSamplesThroughTheModule) {
    rtc::scoped_refptr<FrameHookAudioProcessing> apm = FrameHookAudioProcessing::Create();
    // The reference module gets the same input with no observer attached; its output, doubled
    // afterwards, is what the hooked module must produce.
    rtc::scoped_refptr<webrtc::AudioProcessing> plain = webrtc::AudioProcessingBuilder().Create();
    ASSERT_TRUE(apm && plain);
    apm->setFrameObserver(&m_proxy);
    AppObserver app;
    app.doubleRecorded = true;
    g_registered.store(&app);
    const webrtc::StreamConfig config(48000, 2);
    for (int n = 0; n < 10; ++n) {
        std::vector<int16_t> recorded = test::sineFrame(48000, 2, 5000, 440, n);
        std::vector<int16_t> plainRecorded = recorded;
        std::vector<int16_t> played = test::sineFrame(48000, 2, 5000, 660, n);
        std::vector<int16_t> plainPlayed = played;
        // Input and output are the same buffer, so the vector holds the module's result after the
        // call.
        ASSERT_EQ(apm->ProcessStream(recorded.data(), config, config, recorded.data()), 0);
        ASSERT_EQ(plain->ProcessStream(plainRecorded.data(), config, config, plainRecorded.data()), 0);
        ASSERT_EQ(apm->ProcessReverseStream(played.data(), config, config, played.data()), 0);
        ASSERT_EQ(plain->ProcessReverseStream(plainPlayed.data(), config, config, plainPlayed.data()), 0);
        for (int16_t& s : plainRecorded) {
            s = static_cast<int16_t>(s * 2);
        }
        EXPECT_EQ(recorded, plainRecorded) << "frame " << n;
        EXPECT_EQ(played, plainPlayed) << "frame " << n;
    }
    EXPECT_EQ(app.recorded.size(), 10u);
    EXPECT_EQ(app.played.size(), 10u);
    // Takes the proxy back out of the module before the test's locals, the observer among them,
    // are destroyed.
    apm->setFrameObserver(nullptr);
}

}  // namespace
}  // namespace qxrtc
