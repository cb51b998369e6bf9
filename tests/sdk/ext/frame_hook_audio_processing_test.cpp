// The frame hook on a real audio processing module fed with 16-bit frames, compared frame by frame with
// a second, plain module of WebRTC configured the same way.
#include "sdk/webrtc-ext/frame_hook_audio_processing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <thread>
#include <vector>

#include "tests/sdk/ext/audio_frames.h"

namespace qxrtc {
namespace {

using Frame = std::vector<int16_t>;
using Clock = std::chrono::steady_clock;

// A 10 ms frame at this rate has 480 samples per channel, so stereo frames hold 960 interleaved
// samples and the mono tests use buffers of 480.
constexpr int kRate = 48000;
constexpr size_t kChannels = 2;

// Does what it is told to the frames it gets and remembers what it saw.
class TestFrameObserver final : public webrtc::IAudioFrameObserver {
public:
    using Action = std::function<void(webrtc::ApmFrameInfo&)>;

    // An empty action leaves the samples alone, so a default observer only records what it is
    // given.
    Action onCapture;
    Action onRender;
    // Returned from both callbacks. The table below runs it as true and as false to show that the
    // output is the same either way.
    bool result = true;
    // The counters are atomic because ObserverChangesWhileFramesFlow reads them while another
    // thread processes frames. The vectors have no lock, so read them only in tests that process
    // frames on their own thread.
    std::atomic<int> captureCalls{0};
    std::atomic<int> renderCalls{0};
    std::vector<Frame> captured;  // samples as handed over, before the action
    std::vector<Frame> rendered;
    // A copy of the struct, not of the samples: its data pointer still names the buffer that was
    // handed over. That is enough to compare addresses; the samples of that moment are in
    // captured.
    std::vector<webrtc::ApmFrameInfo> captureInfo;
    std::vector<webrtc::ApmFrameInfo> renderInfo;

    bool OnCaptureFrame(webrtc::ApmFrameInfo* frame) override {
        captureInfo.push_back(*frame);
        captured.emplace_back(frame->data, frame->data + frame->samplesPerChannel * frame->channels);
        if (onCapture) {
            onCapture(*frame);
        }
        // Counted last, so a thread that sees the new count knows that the recording and the
        // action of that call are done.
        captureCalls.fetch_add(1);
        return result;
    }
    bool OnRenderFrame(webrtc::ApmFrameInfo* frame) override {
        renderInfo.push_back(*frame);
        rendered.emplace_back(frame->data, frame->data + frame->samplesPerChannel * frame->channels);
        if (onRender) {
            onRender(*frame);
        }
        renderCalls.fetch_add(1);
        return result;
    }
};

// The product is cut to 16 bits without saturating: 20000 would become 40000 - 65536 = -25536.
// doubled() uses the same arithmetic, so the expected and the real output agree even then.
void doubleSamples(webrtc::ApmFrameInfo& frame) {
    for (int i = 0; i < frame.samplesPerChannel * frame.channels; ++i) {
        frame.data[i] = static_cast<int16_t>(frame.data[i] * 2);
    }
}

void zeroSamples(webrtc::ApmFrameInfo& frame) {
    std::fill_n(frame.data, frame.samplesPerChannel * frame.channels, int16_t{0});
}

// Takes the frame by value, so the plain module's output stays as it is for further comparisons.
Frame doubled(Frame frame) {
    for (int16_t& s : frame) {
        s = static_cast<int16_t>(s * 2);
    }
    return frame;
}

// A tone with a little noise and an offset, so that the high-pass filter and the noise suppressor change
// it: the hook must see the processed frame, not the input.
std::vector<Frame> captureInput(int frames) {
    // The fixed seed gives the same sequence on each run, so a failing frame number can be
    // reproduced.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-300, 300);
    std::vector<Frame> input;
    for (int n = 0; n < frames; ++n) {
        Frame frame = test::sineFrame(kRate, kChannels, 3000, 440, n);
        for (int16_t& s : frame) {
            // Noise is drawn for each interleaved sample, so the two channels of a frame are not
            // identical.
            s = static_cast<int16_t>(s + 500 + noise(random));
        }
        input.push_back(std::move(frame));
    }
    return input;
}

// Used for both modules. A setting given to only one of them would break the sample-exact
// comparison.
webrtc::AudioProcessing::Config processingConfig() {
    webrtc::AudioProcessing::Config config;
    config.high_pass_filter.enabled = true;
    config.noise_suppression.enabled = true;
    return config;
}

// Gives each test two fresh modules. Their filters keep state from frame to frame, so the outputs
// can be compared only while both modules have been fed the same frames in the same order.
class FrameHookTest : public testing::Test {
protected:
    void SetUp() override {
        m_hooked = FrameHookAudioProcessing::Create();
        m_plain = webrtc::AudioProcessingBuilder().Create();
        ASSERT_TRUE(m_hooked && m_plain);
        m_hooked->ApplyConfig(processingConfig());
        m_plain->ApplyConfig(processingConfig());
    }
    // Tests may leave their observer attached; the hook is cleared here before the module is
    // released.
    void TearDown() override { m_hooked->setFrameObserver(nullptr); }

    // Runs the frames through both modules' capture side; returns the hooked and the plain outputs.
    std::pair<std::vector<Frame>, std::vector<Frame>> capture(const std::vector<Frame>& input) {
        const webrtc::StreamConfig config(kRate, kChannels);
        std::vector<Frame> hooked;
        std::vector<Frame> plain;
        for (const Frame& frame : input) {
            hooked.push_back(frame);
            plain.push_back(frame);
            // Each module works in place on its own copy, which leaves the input intact for the
            // caller to compare with. The result 0 means no error.
            EXPECT_EQ(m_hooked->ProcessStream(hooked.back().data(), config, config, hooked.back().data()), 0);
            EXPECT_EQ(m_plain->ProcessStream(plain.back().data(), config, config, plain.back().data()), 0);
        }
        return {hooked, plain};
    }

    rtc::scoped_refptr<FrameHookAudioProcessing> m_hooked;
    rtc::scoped_refptr<webrtc::AudioProcessing> m_plain;
};

// Relates the hooked output to the plain module's output, not to the input.
enum class Expect { Unchanged, Doubled };

struct CaptureCase {
    const char* name;
    bool attach;
    TestFrameObserver::Action action;
    bool result;
    Expect expect;
};

// googletest finds this by argument-dependent lookup and prints the case's name in failure
// messages instead of the bytes of the struct.
void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.name; }

class FrameHookCaptureTest : public FrameHookTest, public testing::WithParamInterface<CaptureCase> {};

TEST_P(FrameHookCaptureTest, OutputIsTheProcessedFrameAfterTheObserver) {
    const CaptureCase& c = GetParam();
    TestFrameObserver observer;
    observer.onCapture = c.action;
    observer.result = c.result;
    if (c.attach) {
        m_hooked->setFrameObserver(&observer);
    }
    const std::vector<Frame> input = captureInput(50);
    const auto [hooked, plain] = capture(input);

    // Guards against an empty success: if processing left the frames as they were, an observer
    // called before processing would see the same samples as one called after it, and the test
    // could not tell the two apart.
    bool processingChangedSomething = false;
    for (size_t n = 0; n < input.size(); ++n) {
        processingChangedSomething = processingChangedSomething || plain[n] != input[n];
        EXPECT_EQ(hooked[n], c.expect == Expect::Doubled ? doubled(plain[n]) : plain[n]) << "frame " << n;
    }
    ASSERT_TRUE(processingChangedSomething);
    // The observer exists here but was never given to the module, so a single call would be an
    // error.
    if (!c.attach) {
        EXPECT_EQ(observer.captureCalls.load(), 0);
        return;
    }
    // Must be fatal: the loop below indexes the recorded vectors up to input.size(), and fewer
    // calls would make it read past their end.
    ASSERT_EQ(observer.captureCalls.load(), static_cast<int>(input.size()));
    EXPECT_EQ(observer.renderCalls.load(), 0);
    for (size_t n = 0; n < input.size(); ++n) {
        EXPECT_EQ(observer.captured[n], plain[n]) << "the observer sees the processed frame " << n;
        // The size is per channel: 48000 / 100 = 480, not the 960 samples of the whole stereo
        // frame.
        EXPECT_EQ(observer.captureInfo[n].samplesPerChannel, kRate / 100);
        EXPECT_EQ(observer.captureInfo[n].channels, static_cast<int32_t>(kChannels));
        EXPECT_EQ(observer.captureInfo[n].sampleRate, kRate);
    }
}

// The rows pair each action with both return values, so returning false is shown not to undo the
// doubling. The names become test names and must therefore be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Table, FrameHookCaptureTest,
    testing::Values(CaptureCase{"NoObserverLeavesTheFrame", false, nullptr, true, Expect::Unchanged},
                    CaptureCase{"ReadingObserverLeavesTheFrame", true, nullptr, true, Expect::Unchanged},
                    CaptureCase{"FalseChangesNothingElse", true, nullptr, false, Expect::Unchanged},
                    CaptureCase{"DoublingIsSent", true, doubleSamples, true, Expect::Doubled},
                    CaptureCase{"DoublingReturningFalseIsSentToo", true, doubleSamples, false,
                                Expect::Doubled}),
    [](const testing::TestParamInfo<CaptureCase>& info) { return info.param.name; });

// With separate source and destination, the observer must be given the destination's address. Its
// changes then land directly in what the caller gets, and the source keeps its samples.
TEST_F(FrameHookTest, ObserverWritesIntoTheCallersBuffer) {
    TestFrameObserver observer;
    m_hooked->setFrameObserver(&observer);
    const webrtc::StreamConfig config(kRate, kChannels);
    Frame src = captureInput(1).front();
    Frame dest(src.size());
    const Frame original = src;
    ASSERT_EQ(m_hooked->ProcessStream(src.data(), config, config, dest.data()), 0);
    ASSERT_EQ(observer.captureInfo.size(), 1u);
    EXPECT_EQ(observer.captureInfo[0].data, dest.data());
    EXPECT_EQ(src, original);
}

// A format with no channels makes the module refuse the frame. The hook must hand on the same
// error code as the plain module and skip the observer, as there is no processed frame to show.
TEST_F(FrameHookTest, RejectedCaptureFrameReachesNoObserver) {
    TestFrameObserver observer;
    m_hooked->setFrameObserver(&observer);
    Frame frame(480, 100);
    Frame plainFrame = frame;
    const webrtc::StreamConfig noChannels(kRate, 0);
    const int hookedResult = m_hooked->ProcessStream(frame.data(), noChannels, noChannels, frame.data());
    const int plainResult =
        m_plain->ProcessStream(plainFrame.data(), noChannels, noChannels, plainFrame.data());
    EXPECT_NE(hookedResult, 0);
    EXPECT_EQ(hookedResult, plainResult);
    EXPECT_EQ(observer.captureCalls.load(), 0);
}

TEST_F(FrameHookTest, CaptureLevelIsWhatGoesToTheEncoder) {
    const webrtc::StreamConfig config(kRate, 1);
    // The default configuration switches off the high-pass filter and noise suppression enabled in
    // SetUp, so the square wave reaches the meter unaltered and exact levels can be expected.
    m_hooked->ApplyConfig(webrtc::AudioProcessing::Config());
    Frame frame = test::squareFrame(kRate, 1, test::squareAmplitudeAt(40));
    ASSERT_EQ(m_hooked->ProcessStream(frame.data(), config, config, frame.data()), 0);
    EXPECT_EQ(m_hooked->captureLevel().level(), 40);

    TestFrameObserver observer;
    observer.onCapture = doubleSamples;
    m_hooked->setFrameObserver(&observer);
    // Processing is in place, so each step starts from a new frame and not from what the step
    // before left in the buffer.
    frame = test::squareFrame(kRate, 1, test::squareAmplitudeAt(40));
    ASSERT_EQ(m_hooked->ProcessStream(frame.data(), config, config, frame.data()), 0);
    // Levels count decibels below full scale, so louder is smaller: doubling adds 20 * log10(2),
    // about 6 dB, and 40 becomes 34. A meter that ran before the observer would still say 40.
    EXPECT_EQ(m_hooked->captureLevel().level(), 34);

    observer.onCapture = zeroSamples;
    frame = test::squareFrame(kRate, 1, test::squareAmplitudeAt(40));
    ASSERT_EQ(m_hooked->ProcessStream(frame.data(), config, config, frame.data()), 0);
    EXPECT_EQ(m_hooked->captureLevel().level(), AudioLevelMeter::kSilence);
}

TEST_F(FrameHookTest, RenderObserverSeesTheFrameAndItsChangesArePlayed) {
    TestFrameObserver observer;
    observer.onRender = doubleSamples;
    m_hooked->setFrameObserver(&observer);
    const webrtc::StreamConfig config(kRate, kChannels);
    for (int n = 0; n < 20; ++n) {
        const Frame input = test::sineFrame(kRate, kChannels, 4000, 300, n);
        Frame hooked = input;
        Frame plain = input;
        ASSERT_EQ(m_hooked->ProcessReverseStream(hooked.data(), config, config, hooked.data()), 0);
        ASSERT_EQ(m_plain->ProcessReverseStream(plain.data(), config, config, plain.data()), 0);
        // On this side the observer gets the frame as it came in, whereas on the capture side it
        // gets the module's output.
        EXPECT_EQ(observer.rendered.back(), input) << "frame " << n;
        EXPECT_EQ(hooked, doubled(plain)) << "frame " << n;
    }
    EXPECT_EQ(observer.renderCalls.load(), 20);
    EXPECT_EQ(observer.captureCalls.load(), 0);
    EXPECT_EQ(observer.renderInfo.back().sampleRate, kRate);
    EXPECT_EQ(observer.renderInfo.back().channels, static_cast<int32_t>(kChannels));
}

// The output buffer is the one that is played: the observer works on it, holding the input.
TEST_F(FrameHookTest, RenderFromSeparateBuffersIsCopiedIntoTheOutputFirst) {
    TestFrameObserver observer;
    observer.onRender = doubleSamples;
    m_hooked->setFrameObserver(&observer);
    const webrtc::StreamConfig config(kRate, kChannels);
    const Frame src = test::sineFrame(kRate, kChannels, 4000, 300);
    const Frame original = src;
    // Starts as zeros, so finding the source's samples in rendered[0] proves that they were copied
    // before the observer was called.
    Frame dest(src.size(), 0);
    ASSERT_EQ(m_hooked->ProcessReverseStream(src.data(), config, config, dest.data()), 0);
    ASSERT_EQ(observer.renderInfo.size(), 1u);
    EXPECT_EQ(observer.renderInfo[0].data, dest.data());
    EXPECT_EQ(observer.rendered[0], src);
    EXPECT_EQ(dest, doubled(src));
    EXPECT_EQ(src, original);
}

TEST_F(FrameHookTest, RejectedRenderFrameReachesNoObserver) {
    TestFrameObserver observer;
    m_hooked->setFrameObserver(&observer);
    // The pairs cover a rate of 44100 Hz, a format without channels, and an output rate that
    // differs from the input rate. The expected result is taken from the plain module instead of a
    // fixed error code.
    for (const auto& [in, out] :
         {std::pair{webrtc::StreamConfig(44100, 1), webrtc::StreamConfig(44100, 1)},
          std::pair{webrtc::StreamConfig(kRate, 0), webrtc::StreamConfig(kRate, 0)},
          std::pair{webrtc::StreamConfig(kRate, 1), webrtc::StreamConfig(16000, 1)}}) {
        Frame hooked(960, 1000);
        Frame plain(960, 1000);
        EXPECT_EQ(m_hooked->ProcessReverseStream(hooked.data(), in, out, hooked.data()),
                  m_plain->ProcessReverseStream(plain.data(), in, out, plain.data()))
            << in.sample_rate_hz() << "/" << in.num_channels();
        EXPECT_EQ(hooked, plain);
    }
    EXPECT_EQ(observer.renderCalls.load(), 0);
}

// The echo canceller's reference is what the observer left in the render frame: a render observer that
// silences the played audio leaves the echo canceller nothing to cancel with.
TEST_F(FrameHookTest, RenderObserverRunsBeforeTheEchoCancellersAnalysis) {
    webrtc::AudioProcessing::Config aec;
    aec.echo_canceller.enabled = true;
    const webrtc::StreamConfig config(16000, 1);
    // Returns the echo left after processing relative to the echo put in, in dB, so more negative
    // means better cancelling. Each run builds its own module and uses the same seed, so the two
    // runs differ only in the observer.
    const auto residualEcho = [&](TestFrameObserver* observer) {
        rtc::scoped_refptr<FrameHookAudioProcessing> apm = FrameHookAudioProcessing::Create();
        apm->ApplyConfig(aec);
        apm->setFrameObserver(observer);
        std::mt19937 random(11);
        std::normal_distribution<double> noise(0, 3000);
        double echoIn = 0;
        double echoOut = 0;
        for (int n = 0; n < 600; ++n) {
            // 10 ms at 16000 Hz, mono.
            Frame far(160);
            for (int16_t& s : far) {
                s = static_cast<int16_t>(std::clamp(noise(random), -32000.0, 32000.0));
            }
            // The microphone signal is pure echo, the played noise at half its amplitude. It must
            // be built before ProcessReverseStream, because the silencing observer zeroes far in
            // place and would leave no echo to measure.
            Frame near(far.size());
            std::transform(far.begin(), far.end(), near.begin(),
                           [](int16_t s) { return static_cast<int16_t>(s / 2); });
            EXPECT_EQ(apm->ProcessReverseStream(far.data(), config, config, far.data()), 0);
            // WebRTC expects the delay to be set before each ProcessStream call while echo
            // cancelling is on. It is 0 because the echo is in the same 10 ms frame as the sound
            // that caused it.
            apm->set_stream_delay_ms(0);
            // Measured before ProcessStream overwrites near with the processed signal.
            const double in = test::rms(near);
            EXPECT_EQ(apm->ProcessStream(near.data(), config, config, near.data()), 0);
            // The first 400 frames, 4 seconds, give the canceller time to adapt. Only the last 200
            // count.
            if (n >= 400) {
                echoIn += in * in;
                echoOut += test::rms(near) * test::rms(near);
            }
        }
        apm->setFrameObserver(nullptr);
        // The sums are powers, hence the factor 10: a tenth of the power left gives -10 dB. The
        // added 1 keeps the logarithm finite if the output is completely silent.
        return 10 * std::log10((echoOut + 1) / echoIn);
    };
    const double cancelled = residualEcho(nullptr);
    TestFrameObserver silencing;
    silencing.onRender = zeroSamples;
    const double withoutReference = residualEcho(&silencing);
    // The reference must remove over nine tenths of the echo's power; without it, more than about
    // half must remain.
    EXPECT_LT(cancelled, -10.0);
    EXPECT_GT(withoutReference, -3.0);
}

// setFrameObserver(nullptr) returns only once the observer's running call has finished, so the observer
// can be destroyed right after.
TEST_F(FrameHookTest, DetachingWaitsForTheCallInFlight) {
    class BlockingObserver final : public webrtc::IAudioFrameObserver {
    public:
        std::atomic<bool> inside{false};
        std::atomic<bool> release{false};
        // Counter shared with the detaching thread. Each side draws a number when it is done, and
        // the lower number was drawn first.
        std::atomic<int>* sequence = nullptr;
        std::atomic<int> exitedAt{-1};
        bool OnCaptureFrame(webrtc::ApmFrameInfo*) override {
            // Only the first call blocks; once exitedAt is set, further calls return at once.
            if (exitedAt.load() < 0) {
                inside.store(true);
                while (!release.load()) {
                    std::this_thread::yield();
                }
                exitedAt.store(sequence->fetch_add(1));
            }
            return true;
        }
        bool OnRenderFrame(webrtc::ApmFrameInfo*) override { return true; }
    };
    std::atomic<int> sequence{0};
    auto observer = std::make_unique<BlockingObserver>();
    observer->sequence = &sequence;
    m_hooked->setFrameObserver(observer.get());

    std::thread audio([&] {
        const webrtc::StreamConfig config(kRate, 1);
        Frame frame(480, 100);
        m_hooked->ProcessStream(frame.data(), config, config, frame.data());
    });
    // The time limit turns a hook that never calls the observer into a failure instead of an
    // endless wait.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!observer->inside.load() && Clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(observer->inside.load());

    std::atomic<int> detachedAt{-1};
    // Detaching needs its own thread: it should block until the call ends, and it is the test's
    // thread that lets the call end.
    std::thread detach([&] {
        m_hooked->setFrameObserver(nullptr);
        detachedAt.store(sequence.fetch_add(1));
    });
    // A detach that does not wait would finish now; give it the chance, then let the call end.
    const auto grace = Clock::now() + std::chrono::milliseconds(200);
    while (detachedAt.load() < 0 && Clock::now() < grace) {
        std::this_thread::yield();
    }
    // Must come before the joins, since the audio thread stays in the observer until it is
    // released.
    observer->release.store(true);
    detach.join();
    audio.join();
    // If detaching waits, the observer draws 0 and the detaching thread 1. If it returned early,
    // it would draw 0 during the grace period and the observer 1, and this check would fail.
    EXPECT_LT(observer->exitedAt.load(), detachedAt.load());
    observer.reset();
}

// Frames keep flowing on an audio thread while the observer is attached, replaced and detached.
TEST_F(FrameHookTest, ObserverChangesWhileFramesFlow) {
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::thread audio([&] {
        const webrtc::StreamConfig config(kRate, 1);
        Frame frame(480);
        while (!stop.load()) {
            std::fill(frame.begin(), frame.end(), int16_t{100});
            m_hooked->ProcessStream(frame.data(), config, config, frame.data());
            m_hooked->ProcessReverseStream(frame.data(), config, config, frame.data());
            // Counted after both calls, so one step stands for a finished capture frame and a
            // finished render frame.
            frames.fetch_add(1);
        }
    });
    // Waits until the given number of further frames has been processed and returns false if that
    // takes over 20 seconds. The first frame counted may have begun before the observer was
    // changed.
    const auto waitFrames = [&](int more) {
        const int target = frames.load() + more;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (frames.load() < target && Clock::now() < deadline) {
            std::this_thread::yield();
        }
        return frames.load() >= target;
    };
    for (int round = 0; round < 5; ++round) {
        auto first = std::make_unique<TestFrameObserver>();
        auto second = std::make_unique<TestFrameObserver>();
        m_hooked->setFrameObserver(first.get());
        ASSERT_TRUE(waitFrames(20));
        m_hooked->setFrameObserver(second.get());
        // Replacing must wait for a running call just as detaching does: from here on the first
        // observer's count is final and it is destroyed while frames still flow.
        const int firstCalls = first->captureCalls.load() + first->renderCalls.load();
        first.reset();
        ASSERT_TRUE(waitFrames(20));
        EXPECT_GT(second->captureCalls.load(), 0);
        EXPECT_GT(firstCalls, 0);
        m_hooked->setFrameObserver(nullptr);
        const int secondCalls = second->captureCalls.load() + second->renderCalls.load();
        ASSERT_TRUE(waitFrames(20));
        // The count taken right after detaching must not move while 20 more frames pass.
        EXPECT_EQ(second->captureCalls.load() + second->renderCalls.load(), secondCalls);
    }
    stop.store(true);
    audio.join();
}

}  // namespace
}  // namespace qxrtc
