// The SDK's audio as an application sees it (public header, shared library) in a real call: the real
// Janus behind the gateway front and an aiortc guest, inside a private network namespace. The frame relay
// (an observer registered before initialize, doubling the recorded samples with either result, none at
// all, the guest's tone in the played frames), the volume indication of the guest's known tone level and
// of our own stream, and the mutes as the guest and the indication see them.
#include <gtest/gtest.h>
#include <qxrtc/qxrtc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "integration_test.h"
#include "volume_recorder.h"
#include "wav_tone.h"

namespace qxrtc::test {
namespace {

constexpr double kMicHz = 1000;
constexpr double kGuestHz = 440;
constexpr auto kMediaLimit = 40s;
// The guest's tone: a sine of 0.3 full scale, 13.5 dB below the overload point, i.e. RFC 6464 level 13.
constexpr int kGuestLevel = 13;
constexpr int kLevelStep = 3;  // one level step is 2.93 volume steps

// The volume scale, written out independently of the engine's code.
int volumeOfLevel(int level) { return level >= 86 ? 0 : static_cast<int>((127 - level) * 2.93 - 123); }

double rmsDb(const WavSamples& wav, double fromSeconds, double toSeconds) {
    const auto from = static_cast<size_t>(fromSeconds * wav.rate);
    const auto to = std::min(wav.mono.size(), static_cast<size_t>(toSeconds * wav.rate));
    if (wav.rate == 0 || to <= from) {
        return -200;
    }
    double sum = 0;
    for (size_t i = from; i < to; ++i) {
        sum += static_cast<double>(wav.mono[i]) * wav.mono[i];
    }
    const double rms = std::sqrt(sum / static_cast<double>(to - from));
    return rms > 0 ? 20 * std::log10(rms / 32768.0) : -200;
}

// An observer whose behaviour the test switches while frames flow. The played frames of the first
// seconds are kept (mono) for the test thread.
class SwitchingObserver final : public IAudioFrameObserver {
public:
    enum Mode { kPassThrough, kDoubleTrue, kDoubleFalse };

    bool onRecordAudioFrame(RtcAudioFrame& frame) override {
        m_recorded.fetch_add(1);
        const int count = frame.samplesPerChannel * frame.channelCount;
        double sum = 0;
        for (int i = 0; i < count; ++i) {
            sum += static_cast<double>(frame.data[i]) * frame.data[i];
        }
        {
            std::lock_guard lock(m_mutex);
            m_seenSquares += sum;
            m_seenSamples += count;
        }
        const Mode mode = m_mode.load();
        if (mode == kPassThrough) {
            return true;
        }
        for (int i = 0; i < count; ++i) {
            frame.data[i] = static_cast<int16_t>(std::clamp(frame.data[i] * 2, -32768, 32767));
        }
        return mode == kDoubleTrue;
    }

    bool onPlaybackAudioFrame(RtcAudioFrame& frame) override {
        m_played.fetch_add(1);
        std::lock_guard lock(m_mutex);
        // WebRTC picks the render rate from what it receives: keep the frames since the last change.
        if (frame.sampleRate != m_playedRate) {
            m_playedRate = frame.sampleRate;
            m_playedMono.clear();
        }
        if (m_playedMono.size() > static_cast<size_t>(20 * m_playedRate)) {
            return true;
        }
        for (int i = 0; i < frame.samplesPerChannel; ++i) {
            int sum = 0;
            for (int c = 0; c < frame.channelCount; ++c) {
                sum += frame.data[i * frame.channelCount + c];
            }
            m_playedMono.push_back(static_cast<int16_t>(sum / frame.channelCount));
        }
        return true;
    }

    void setMode(Mode mode) { m_mode.store(mode); }
    // The level of the recorded frames as they reached the observer since the last call, in dBFS.
    double takeSeenDb() {
        std::lock_guard lock(m_mutex);
        const double rms = m_seenSamples > 0 ? std::sqrt(m_seenSquares / m_seenSamples) : 0;
        m_seenSquares = 0;
        m_seenSamples = 0;
        return rms > 0 ? 20 * std::log10(rms / 32768.0) : -200;
    }
    int recorded() const { return m_recorded.load(); }
    int played() const { return m_played.load(); }
    WavSamples playedAudio() const {
        std::lock_guard lock(m_mutex);
        return WavSamples{m_playedRate, m_playedMono};
    }

private:
    std::atomic<Mode> m_mode{kPassThrough};
    std::atomic<int> m_recorded{0};
    std::atomic<int> m_played{0};
    mutable std::mutex m_mutex;  // guards the played audio and the level seen
    double m_seenSquares = 0;
    double m_seenSamples = 0;
    int m_playedRate = 0;
    std::vector<int16_t> m_playedMono;
};

class AudioCallTest : public IntegrationTest {
protected:
    void SetUp() override {
        IntegrationTest::SetUp();
        if (!HasFatalFailure()) {
            ASSERT_TRUE(m_harness.startDispatch(kNoTurnPort));
        }
    }

    // The engine, initialised with the volume recorder as its handler (forwarding to the event recorder).
    IRtcEngine* startAudioEngine() {
        m_engine = createQxRtcEngine();
        const EngineContext context{&m_volumes, "audio-call"};
        EXPECT_EQ(m_engine->initialize(context), kResultOk);
        EXPECT_EQ(m_engine->setLogFile(m_harness.sdkLogPath().c_str()), kResultOk);
        return m_engine;
    }

    // Joins `room`, runs `afterJoin`, lets a guest in and waits until the guest records our stream: its file.
    std::string joinWithGuest(const std::string& room, const std::function<void()>& afterJoin = {}) {
        EXPECT_EQ(m_engine->joinChannel(room.c_str(), 0), kResultOk);
        if (!m_events.waitFor("onJoinChannelSuccess", 0, kMediaLimit)) {
            ADD_FAILURE() << "no join success";
            return "";
        }
        if (afterJoin) {
            afterJoin();
        }
        m_guest = &m_harness.startGuest("guest", room, kGuestHz);
        const std::optional<Json::Value> joined = m_guest->waitEvent("joined");
        if (!joined) {
            ADD_FAILURE() << "the guest did not join";
            return "";
        }
        m_guestId = (*joined)["id"].asUInt64();
        if (!m_events.waitFor("onUserJoined", 0, kMediaLimit)) {
            ADD_FAILURE() << "the guest's stream did not come up";
            return "";
        }
        const std::optional<Json::Value> recording = m_guest->waitEvent("recording", kMediaLimit);
        if (!recording) {
            ADD_FAILURE() << "the guest records nothing of us";
            return "";
        }
        return (*recording)["file"].asString();
    }

    // Seconds of audio in the guest's recording, after it holds at least `atLeast` seconds.
    double recordedSeconds(const std::string& file, double atLeast) {
        EXPECT_TRUE(waitRecorded(file, atLeast, kMediaLimit)) << "the guest's recording stalled";
        const WavSamples wav = readWav(file);
        return wav.rate > 0 ? static_cast<double>(wav.mono.size()) / wav.rate : 0;
    }

    // Seconds our speaker has played (the file device's output), once it played at least `atLeast`.
    double playedSeconds(double atLeast) {
        EXPECT_TRUE(waitRecorded(m_harness.playedPath(), atLeast, kMediaLimit)) << "our playout stalled";
        const WavSamples wav = readWav(m_harness.playedPath());
        return wav.rate > 0 ? static_cast<double>(wav.mono.size()) / wav.rate : 0;
    }

    VolumeRecorder m_volumes{&m_events};
    PeerProcess* m_guest = nullptr;
    uint64_t m_guestId = 0;
};

TEST_F(AudioCallTest, FrameRelayChangesWhatIsSentAndSeesWhatIsPlayed) {
    SwitchingObserver observer;
    // Registered on the created engine before initialize.
    ASSERT_EQ(createQxRtcEngine()->registerAudioFrameObserver(&observer), kResultOk);
    startAudioEngine();
    EXPECT_EQ(observer.recorded(), 0) << "nothing is recorded before the engine streams";
    const std::string file = joinWithGuest("5301");
    ASSERT_FALSE(file.empty());

    // The processing module's gain control still moves the level for a while, so the level the guest
    // receives is compared with the level the observer saw in the same phase (before its change), and the
    // phase without an observer with the passing phases around it. Each phase starts where the guest's
    // recording stood when the mode changed.
    enum Phase { kPassing, kNone, kPassingAgain, kDoubleTrue, kDoubleFalse, kPhases };
    constexpr double kPhase = 2.5;
    constexpr double kSettle = 0.6;
    std::vector<double> starts{recordedSeconds(file, 4.0)};
    observer.takeSeenDb();
    std::vector<double> seenDb;
    const auto next = [&](const std::function<void()>& step) {
        starts.push_back(recordedSeconds(file, starts.back() + kPhase));
        seenDb.push_back(observer.takeSeenDb());
        step();
    };
    next([&] { EXPECT_EQ(m_engine->registerAudioFrameObserver(nullptr), kResultOk); });
    next([&] { EXPECT_EQ(m_engine->registerAudioFrameObserver(&observer), kResultOk); });
    next([&] { observer.setMode(SwitchingObserver::kDoubleTrue); });
    next([&] { observer.setMode(SwitchingObserver::kDoubleFalse); });
    next([&] { EXPECT_EQ(m_engine->registerAudioFrameObserver(nullptr), kResultOk); });
    EXPECT_GT(observer.recorded(), 100)
        << "recorded frames reached the observer registered before initialize";
    EXPECT_GT(observer.played(), 100);

    const WavSamples heard = readWav(file);
    std::vector<double> gain;
    std::vector<double> heardDb;
    for (int phase = 0; phase < kPhases; ++phase) {
        const double from = starts[phase] + kSettle;
        const double to = starts[phase + 1];
        heardDb.push_back(rmsDb(heard, from, to));
        gain.push_back(heardDb.back() - seenDb[phase]);
        EXPECT_GT(toneShare(heard, kMicHz, from, to - from), 0.8) << "phase " << phase << " carries our tone";
    }
    EXPECT_NEAR(gain[kPassing], 0.0, 1.5) << "an observer that changes nothing: the guest hears what it saw";
    EXPECT_NEAR(gain[kPassingAgain], 0.0, 1.5);
    EXPECT_NEAR(heardDb[kNone], (heardDb[kPassing] + heardDb[kPassingAgain]) / 2, 1.0)
        << "no observer: the audio passes as with one that changes nothing";
    EXPECT_NEAR(gain[kDoubleTrue], 6.0, 1.5) << "doubling every recorded sample: 6 dB louder at the guest";
    EXPECT_NEAR(gain[kDoubleFalse], 6.0, 1.5) << "the observer's result does not matter";

    // The played frames carried the guest's tone (while the observer passed them through).
    const WavSamples played = observer.playedAudio();
    ASSERT_GT(played.rate, 0);
    const double playedSeconds = static_cast<double>(played.mono.size()) / played.rate;
    ASSERT_GT(playedSeconds, 1.5);
    EXPECT_GT(toneShare(played, kGuestHz, playedSeconds - 1.6, 1.5), 0.8);
    EXPECT_LT(toneShare(played, kMicHz, playedSeconds - 1.6, 1.5), 0.05)
        << "doubling touched only the sent audio";
}

TEST_F(AudioCallTest, VolumeIndicationReportsTheGuestsLevelAndFollowsTheMutes) {
    startAudioEngine();
    ASSERT_EQ(m_engine->enabelAudioVolumeIndication(200, 3), kResultOk);
    // Echo cancellation switched on during the join: applied again when the guest's media comes up.
    const std::string file =
        joinWithGuest("5302", [&] { EXPECT_EQ(m_engine->setParameters(R"({"apm.aec":true})"), kResultOk); });
    ASSERT_FALSE(file.empty());
    const int expected = volumeOfLevel(kGuestLevel);

    // A steady volume for the guest's feed id, and a volume for our own stream (uid 0).
    const auto steadyGuest = [&](const VolumeReport& r) {
        const std::optional<int> v = volumeOf(r, m_guestId);
        return v && std::abs(*v - expected) <= 2 * kLevelStep;
    };
    ASSERT_TRUE(m_volumes.waitFor(0, steadyGuest, kMediaLimit)) << "expected about " << expected;
    const size_t from = m_volumes.count();
    ASSERT_TRUE(m_volumes.waitFor(
        from + 5, [](const VolumeReport&) { return true; }, 10s));
    // Steady: most of five runs within two level steps of the tone's volume (a late packet under a
    // loaded machine may lower one run), and their median too.
    const std::vector<VolumeReport> reports = m_volumes.reports();
    std::vector<int> guestVolumes;
    for (size_t i = from; i < from + 5; ++i) {
        ASSERT_EQ(reports[i].speakers.size(), 2u);
        EXPECT_GT(volumeOf(reports[i], 0).value_or(0), 0) << "our microphone's tone, as uid 0";
        const std::optional<int> guest = volumeOf(reports[i], m_guestId);
        ASSERT_TRUE(guest);
        guestVolumes.push_back(*guest);
    }
    const auto near = std::count_if(guestVolumes.begin(), guestVolumes.end(),
                                    [&](int v) { return std::abs(v - expected) <= 2 * kLevelStep; });
    EXPECT_GE(near, 4) << "of 5 runs";
    std::sort(guestVolumes.begin(), guestVolumes.end());
    EXPECT_NEAR(guestVolumes[2], expected, 2 * kLevelStep);

    // All remote streams muted: the guest's volume is 0 at the next run, ours still reported.
    ASSERT_EQ(m_engine->muteAllRemoteAudioStreams(true), kResultOk);
    size_t mark = m_volumes.count();
    std::optional<VolumeReport> next = m_volumes.waitFor(
        mark, [](const VolumeReport&) { return true; }, 10s);
    ASSERT_TRUE(next);
    EXPECT_EQ(volumeOf(*next, m_guestId), 0);
    EXPECT_GT(volumeOf(*next, 0).value_or(0), 0);
    // And our speaker plays silence.
    const double playedBefore = playedSeconds(0);
    const double playedMuted = playedSeconds(playedBefore + 1.5);
    EXPECT_LT(rmsDb(readWav(m_harness.playedPath()), playedBefore + 0.5, playedMuted), -60.0);
    ASSERT_EQ(m_engine->muteAllRemoteAudioStreams(false), kResultOk);
    ASSERT_TRUE(m_volumes.waitFor(m_volumes.count(), steadyGuest, 10s));
    const double playedAgain = playedSeconds(playedMuted + 1.5);
    EXPECT_GT(toneShare(readWav(m_harness.playedPath()), kGuestHz, playedAgain - 1.1, 1.0), 0.8);

    // One remote user muted and unmuted; unknown users are refused.
    EXPECT_EQ(m_engine->muteRemoteAudioStream(m_guestId, true), kResultOk);
    EXPECT_EQ(m_engine->muteRemoteAudioStream(m_guestId, false), kResultOk);
    EXPECT_EQ(m_engine->muteRemoteAudioStream(m_guestId + 1, true), kResultFailed);

    // Our stream muted: reported as silence, and the guest receives silence.
    const double before = recordedSeconds(file, 0);
    ASSERT_EQ(m_engine->muteLocalAudioStream(true), kResultOk);
    mark = m_volumes.count();
    EXPECT_TRUE(m_volumes.waitFor(
        mark, [](const VolumeReport& r) { return volumeOf(r, 0) == 0; }, 10s));
    const double after = recordedSeconds(file, before + 2.5);
    const WavSamples heard = readWav(file);
    EXPECT_GT(toneShare(heard, kMicHz, before - 1.5, 1.0), 0.8) << "our tone before the mute";
    EXPECT_LT(rmsDb(heard, before + 1.0, after), -60.0) << "silence after it";
    ASSERT_EQ(m_engine->muteLocalAudioStream(false), kResultOk);
    const double unmuted = recordedSeconds(file, after + 2.0);
    EXPECT_GT(toneShare(readWav(file), kMicHz, unmuted - 1.0, 1.0), 0.8) << "our tone back after unmuting";

    releaseEngine();
    const std::string log = readTextFile(m_harness.sdkLogPath());
    const size_t set = log.find("Settings channged: apm.aec = true");
    ASSERT_NE(set, std::string::npos);
    EXPECT_NE(log.find("restore aec setting", set), std::string::npos);
}

}  // namespace
}  // namespace qxrtc::test
