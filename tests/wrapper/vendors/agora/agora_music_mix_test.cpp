// The studio's music in the recorded frames: captured from the file back end's tone device, mixed into
// every frame the SDK hands over, not mixed (nor consumed) while the recording is muted, and the
// capture restarted with the frame's format without holding up the SDK's audio thread.
#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "adapter_fixture.h"

namespace {

constexpr int kTonePeak = 8000;

struct Frame {
    Frame(int rate, int channels) : samples(static_cast<size_t>(rate / 100 * channels), 0) {
        frame.samples = rate / 100;
        frame.channels = channels;
        frame.samplesPerSec = rate;
        frame.buffer = samples.data();
    }
    int Peak() const {
        int peak = 0;
        for (int16_t s : samples) {
            peak = std::max(peak, std::abs(static_cast<int>(s)));
        }
        return peak;
    }
    std::vector<int16_t> samples;
    agora::media::AudioFrame frame;
};

// Amplitude of `hz` in `samples` (mono), by correlation with a sine and a cosine.
double ToneAmplitude(const std::vector<int16_t>& samples, int rate, double hz) {
    double re = 0;
    double im = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        re += samples[i] * std::cos(phase);
        im += samples[i] * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / static_cast<double>(samples.size());
}

}  // namespace

class AgoraMusicTest : public AgoraAdapterTest {
protected:
    void SetUp() override {
        setenv("TANDREL_WAVEIN_BACKEND", "file", 1);
        setenv("TANDREL_WAVEIN_DEVICES", ("Music=tone:1000:" + std::to_string(kTonePeak)).c_str(), 1);
        AgoraAdapterTest::SetUp();
    }
    void TearDown() override {
        AgoraAdapterTest::TearDown();
        unsetenv("TANDREL_WAVEIN_BACKEND");
        unsetenv("TANDREL_WAVEIN_DEVICES");
    }
    // Offers frames until one comes back with music in it.
    bool WaitForMusic(int rate, int channels) {
        return WaitUntil([&] {
            Frame f(rate, channels);
            m_adapter->onRecordAudioFrame(f.frame);
            return f.Peak() > kTonePeak / 2;
        });
    }
};

TEST_F(AgoraMusicTest, MutedRecordingNeitherMixesNorConsumesTheMusic) {
    m_adapter->SetVacAudioDevice(3, "Music", "Music");
    m_adapter->StartCaptureThread();
    ASSERT_TRUE(WaitForMusic(48000, 1));

    m_adapter->MuteAudioDevice(1, true);
    // Muted for 300 ms while frames keep coming: none gets music. The worker keeps 200 ms meanwhile.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    int mutedFrames = 0;
    ASSERT_TRUE(WaitUntil([&] {
        Frame f(48000, 1);
        m_adapter->onRecordAudioFrame(f.frame);
        EXPECT_EQ(f.Peak(), 0);
        ++mutedFrames;
        return std::chrono::steady_clock::now() > until;
    }));
    EXPECT_GT(mutedFrames, 30);

    // Unmuted, the kept blocks are there at once: 15 frames back to back all get music, at the tone's
    // level (silence plus the block).
    m_adapter->MuteAudioDevice(1, false);
    for (int i = 0; i < 15; ++i) {
        Frame f(48000, 1);
        m_adapter->onRecordAudioFrame(f.frame);
        EXPECT_NEAR(f.Peak(), kTonePeak, 2) << "frame " << i;
    }
    m_adapter->StopCaptureThread();
}

TEST_F(AgoraMusicTest, FormatChangeRestartsTheCaptureWithoutBlockingTheAudioThread) {
    m_adapter->SetVacAudioDevice(3, "Music", "Music");
    m_adapter->StartCaptureThread();
    ASSERT_TRUE(WaitForMusic(48000, 1));

    // A stereo frame: the restart is queued to the main thread, not done inside the call, which returns
    // the frame unmixed.
    for (int i = 0; i < 5; ++i) {
        Frame f(48000, 2);
        m_adapter->onRecordAudioFrame(f.frame);
        EXPECT_EQ(f.Peak(), 0);
    }
    EXPECT_EQ(
        m_log->Count("QXINFO:AgoraWrapperImpl onRecordAudioFrame ch: 2, samplespersec: 48000, semples: 480"),
        1);
    EXPECT_EQ(m_log->Count("QXINFO:ILineManufacturerImpl StopCaptureThread"), 0);
    // Once the main thread has restarted the capture, stereo frames get the music on both channels.
    ASSERT_TRUE(WaitForMusic(48000, 2));
    Frame f(48000, 2);
    ASSERT_TRUE(WaitUntil([&] {
        std::fill(f.samples.begin(), f.samples.end(), 0);
        m_adapter->onRecordAudioFrame(f.frame);
        return f.Peak() > 0;
    }));
    for (size_t j = 0; j < f.samples.size(); j += 2) {
        EXPECT_EQ(f.samples[j], f.samples[j + 1]);
    }
    EXPECT_EQ(m_log->Count("QXINFO:ILineManufacturerImpl StopCaptureThread"), 1);
    m_adapter->StopCaptureThread();
}

TEST_F(AgoraMusicTest, SentAudioCarriesTheToneAtTheMixedLevel) {
    SetStandin("AGORA_STANDIN_SENT_WAV", Path("sent.wav").toStdString());
    m_adapter->SetVacAudioDevice(3, "Music", "Music");
    InitAndJoin();
    m_adapter->StartCaptureThread();
    // Wait until a second of sent audio has the tone in it.
    auto sentSamples = [&] {
        QFile file(Path("sent.wav"));
        std::vector<int16_t> samples;
        if (!file.open(QIODevice::ReadOnly)) {
            return samples;
        }
        QByteArray bytes = file.readAll().mid(44);
        samples.resize(static_cast<size_t>(bytes.size() / 2));
        std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
        return samples;
    };
    ASSERT_TRUE(WaitUntil([&] {
        auto samples = sentSamples();
        return samples.size() > 48000 && ToneAmplitude(std::vector(samples.end() - 48000, samples.end()),
                                                       48000, 1000) > kTonePeak * 0.9;
    }));
    m_adapter->LeaveChannel();
    ASSERT_TRUE(WaitForSignal("SigLeavedChannel"));
    auto samples = sentSamples();
    std::vector<int16_t> lastSecond(samples.end() - 48000, samples.end());
    EXPECT_NEAR(ToneAmplitude(lastSecond, 48000, 1000), kTonePeak, kTonePeak * 0.05);
    EXPECT_LT(ToneAmplitude(lastSecond, 48000, 1500), kTonePeak * 0.05);
    m_adapter->StopCaptureThread();
    // The SDK's audio thread was never held up for long.
    auto stats = CallsNamed("audioStats");
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_LT(stats[0].value(2).toLongLong(), 50000);
}

TEST_F(AgoraMusicTest, FramesWithoutAudioAreLeftAloneAndTheMusicGoesOn) {
    m_adapter->SetVacAudioDevice(3, "Music", "Music");
    m_adapter->StartCaptureThread();
    ASSERT_TRUE(WaitForMusic(48000, 1));
    m_log->Clear();

    const struct {
        const char* name;
        bool buffer;
        int samples;
        int channels;
    } cases[] = {
        {"no buffer", false, 480, 1},
        {"no channels", true, 480, 0},
        {"no samples", true, 0, 1},
        {"negative channels", true, 480, -2},
        {"negative samples", true, -480, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Frame f(48000, 1);
        f.frame.samples = c.samples;
        f.frame.channels = c.channels;
        if (!c.buffer) {
            f.frame.buffer = nullptr;
        }
        for (int i = 0; i < 5; ++i) {
            EXPECT_TRUE(m_adapter->onRecordAudioFrame(f.frame));
        }
        EXPECT_EQ(f.Peak(), 0);
        // A restart would have been queued to the main thread: let it run if there is one.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_TRUE(WaitForMusic(48000, 1));
    }
    EXPECT_EQ(m_log->Count("QXINFO:AgoraWrapperImpl onRecordAudioFrame"), 0);
    EXPECT_EQ(m_log->Count("QXINFO:ILineManufacturerImpl StopCaptureThread"), 0);
    m_adapter->StopCaptureThread();
}
