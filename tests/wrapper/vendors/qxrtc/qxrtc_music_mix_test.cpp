// The studio's music in the recorded frames: captured from the file back end's tone device and mixed
// into the frames the engine hands over on its audio thread (a thread of the test's own here), not
// mixed nor consumed while the recording is muted, and the capture restarted with a new frame format
// on the main thread, never on the audio thread.
#include <util/base.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "qxrtc_adapter_fixture.h"
#include "wrapper/vendors/qx_audio_in_worker.h"

namespace {

constexpr int kTonePeak = 8000;

struct Frame {
    Frame(int rate, int channels, int16_t fill = 0)
        : samples(static_cast<size_t>(rate / 100 * channels), fill) {
        frame.samplesPerChannel = rate / 100;
        frame.sampleBytes = 2;
        frame.channelCount = channels;
        frame.sampleRate = rate;
        frame.data = samples.data();
    }
    int Peak() const {
        int peak = 0;
        for (int16_t s : samples) {
            peak = std::max(peak, std::abs(static_cast<int>(s)));
        }
        return peak;
    }
    std::vector<int16_t> samples;
    qxrtc::RtcAudioFrame frame{};
};

class QxrtcMusicTest : public QxrtcAdapterTest {
protected:
    void SetUp() override {
        setenv("TANDREL_WAVEIN_BACKEND", "file", 1);
        setenv("TANDREL_WAVEIN_DEVICES", ("Music=tone:1000:" + std::to_string(kTonePeak)).c_str(), 1);
        QxrtcAdapterTest::SetUp();
    }
    void TearDown() override {
        m_adapter->StopCaptureThread();
        QxrtcAdapterTest::TearDown();
        unsetenv("TANDREL_WAVEIN_BACKEND");
        unsetenv("TANDREL_WAVEIN_DEVICES");
    }
    void StartMusic() {
        m_adapter->SetVacAudioDevice(3, "Music", "Music");
        m_adapter->StartCaptureThread();
    }
    // Hands `f` to the adapter on the engine's audio thread.
    void Record(Frame& f) {
        OnEngineThread([&] { m_adapter->onRecordAudioFrame(f.frame); });
    }
    // Offers frames until one comes back with music in it.
    bool WaitForMusic(int rate, int channels) {
        return WaitUntil([&] {
            Frame f(rate, channels);
            Record(f);
            return f.Peak() > kTonePeak / 2;
        });
    }
};

}  // namespace

TEST_F(QxrtcMusicTest, FrameInTheWorkersFormatIsMixedWithoutRestart) {
    StartMusic();
    ASSERT_TRUE(WaitForMusic(48000, 1));
    // Frames of the default format get the tone at its level added to what they hold (or, when no
    // block is there yet, stay as they are).
    int mixed = 0;
    ASSERT_TRUE(WaitUntil([&] {
        Frame f(48000, 1, 1000);
        Record(f);
        if (f.Peak() != 1000) {
            EXPECT_NEAR(f.Peak(), kTonePeak + 1000, 2);
            ++mixed;
        }
        return mixed == 5;
    }));
    EXPECT_EQ(m_log->Count("onRecordAudioFrame ch:"), 0);
    EXPECT_EQ(m_log->Count(LOG_INFO, "QXINFO:ILineManufacturerImpl StartCaptureThread"), 1);
    EXPECT_EQ(m_log->Count(LOG_INFO, "QXINFO:ILineManufacturerImpl StopCaptureThread"), 0);
}

TEST_F(QxrtcMusicTest, MonoBlockGoesIntoBothChannelsOfAStereoFrame) {
    StartMusic();
    ASSERT_TRUE(WaitForMusic(48000, 1));
    // The worker keeps recording mono blocks but takes stereo frames as its own format.
    m_adapter->Worker().setChannelNum(2);
    Frame f(48000, 2);
    ASSERT_TRUE(WaitUntil([&] {
        for (size_t j = 0; j < f.samples.size(); j += 2) {
            f.samples[j] = 100;
            f.samples[j + 1] = -100;
        }
        Record(f);
        return f.Peak() > kTonePeak / 2;
    }));
    for (size_t j = 0; j < f.samples.size(); j += 2) {
        ASSERT_EQ(f.samples[j] - 100, f.samples[j + 1] + 100) << "sample " << j / 2;
    }
    // The whole frame got the block: its last quarter has the tone as well.
    int lastQuarterPeak = 0;
    for (size_t j = f.samples.size() * 3 / 4; j < f.samples.size(); j += 2) {
        lastQuarterPeak = std::max(lastQuarterPeak, std::abs(f.samples[j] - 100));
    }
    EXPECT_GT(lastQuarterPeak, kTonePeak / 2);
    EXPECT_EQ(m_log->Count("onRecordAudioFrame ch:"), 0);
}

TEST_F(QxrtcMusicTest, FormatChangeRestartsTheCaptureOnTheMainThread) {
    StartMusic();
    ASSERT_TRUE(WaitForMusic(48000, 1));
    // While the main thread is busy elsewhere the audio thread's calls come back at once, unmixed, and
    // leave the capture to the main thread.
    for (int i = 0; i < 5; ++i) {
        Frame f(48000, 2);
        Record(f);
        EXPECT_EQ(f.Peak(), 0);
    }
    EXPECT_EQ(m_log->Count(LOG_INFO,
                           "QXINFO:QxrtcWrapperImpl onRecordAudioFrame ch: 2, samplespersec: 48000, "
                           "semples: 480"),
              1);
    EXPECT_EQ(m_log->Count(LOG_INFO, "QXINFO:ILineManufacturerImpl StopCaptureThread"), 0);
    EXPECT_EQ(m_adapter->Worker().channelNum(), 1);

    // Once the main thread has restarted the capture in the frame's format, stereo frames get music.
    ASSERT_TRUE(WaitForMusic(48000, 2));
    EXPECT_EQ(m_log->Count(LOG_INFO, "QXINFO:ILineManufacturerImpl StopCaptureThread"), 1);
    EXPECT_EQ(m_log->Count(LOG_INFO, "QXINFO:ILineManufacturerImpl StartCaptureThread"), 2);
    EXPECT_EQ(m_adapter->Worker().channelNum(), 2);
    EXPECT_EQ(m_adapter->Worker().samplesPerSec(), 48000);
    EXPECT_EQ(m_adapter->Worker().samplesPerFrame(), 480);

    // Another rate: the same once more.
    ASSERT_TRUE(WaitForMusic(32000, 2));
    EXPECT_EQ(m_log->Count(LOG_INFO,
                           "QXINFO:QxrtcWrapperImpl onRecordAudioFrame ch: 2, samplespersec: 32000, "
                           "semples: 320"),
              1);
    EXPECT_EQ(m_adapter->Worker().samplesPerFrame(), 320);
}

TEST_F(QxrtcMusicTest, FormatChangeWhileStoppedOnlySetsTheFormat) {
    m_adapter->SetVacAudioDevice(3, "Music", "Music");
    Frame f(44100, 2);
    Record(f);
    ASSERT_TRUE(WaitUntil([&] { return m_adapter->Worker().channelNum() == 2; }));
    EXPECT_EQ(m_adapter->Worker().samplesPerSec(), 44100);
    EXPECT_FALSE(m_adapter->CaptureRunning());
    // The next start records in that format.
    m_adapter->StartCaptureThread();
    ASSERT_TRUE(WaitForMusic(44100, 2));
}

TEST_F(QxrtcMusicTest, MutedRecordingNeitherMixesNorConsumesTheMusic) {
    StartMusic();
    ASSERT_TRUE(WaitForMusic(48000, 1));

    m_adapter->MuteAudioDevice(1, true);
    // Muted for 300 ms while frames keep coming: none gets music, and a new format restarts nothing.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    int mutedFrames = 0;
    ASSERT_TRUE(WaitUntil([&] {
        Frame f(48000, ++mutedFrames % 2 == 0 ? 2 : 1);
        Record(f);
        EXPECT_EQ(f.Peak(), 0);
        return std::chrono::steady_clock::now() > until;
    }));
    EXPECT_GT(mutedFrames, 30);
    EXPECT_EQ(m_log->Count("onRecordAudioFrame ch:"), 0);

    // Unmuted, the kept blocks are there at once: 15 frames back to back all get music (the worker
    // keeps 200 ms, more than the 150 ms they take).
    m_adapter->MuteAudioDevice(1, false);
    for (int i = 0; i < 15; ++i) {
        Frame f(48000, 1);
        Record(f);
        EXPECT_NEAR(f.Peak(), kTonePeak, 2) << "frame " << i;
    }
}

TEST_F(QxrtcMusicTest, NoMusicDeviceLeavesTheFrameAlone) {
    Frame f(48000, 1, 321);
    Record(f);
    EXPECT_TRUE(std::all_of(f.samples.begin(), f.samples.end(), [](int16_t s) { return s == 321; }));
    // Playback frames are never changed.
    Frame played(48000, 2, 55);
    OnEngineThread([&] { EXPECT_TRUE(m_adapter->onPlaybackAudioFrame(played.frame)); });
    EXPECT_TRUE(std::all_of(played.samples.begin(), played.samples.end(), [](int16_t s) { return s == 55; }));
}
