// The Agora line end to end: tools/studio talks to the real tandrel32, which fetches a configuration
// naming "agora" from tools/services and runs the line on the stand-in SDK.
#include <algorithm>

#include "agora_line_fixture.h"

namespace {

// The frame of the last call log entry with this name and first argument.
long LastFrameOf(const std::vector<QStringList>& log, const QString& name, const QString& argument) {
    long frame = -1;
    for (const auto& line : log) {
        if (line.value(1) == name && line.value(2) == argument) {
            frame = line.value(0).toLong();
        }
    }
    return frame;
}

const QString kMuteOn = "{\"rtc.audio.mute_me\":true,\"che.audio.mute_me\":true}";
const QString kMuteOff = "{\"rtc.audio.mute_me\":false,\"che.audio.mute_me\":false}";
constexpr size_t kFrame = 480;  // 10 ms at 48 kHz mono
// The longest the frame observer may hold the SDK's audio thread: far below the seconds a capture
// restart can take, far above a mix (sanitizer reports printed on that thread take a while).
constexpr long kObserverLimitUs = 1000000;

}  // namespace

TEST_F(AgoraLineTest, StudioConversationOverTheAgoraLine) {
    SendContext();
    Join("tok-1", "room-e2e", "0", false);
    ASSERT_TRUE(m_studio->WaitFor(
        Result("JOIN_CHANNEL", {{"success", true}, {"user_id", QString::number(kStandinUid)}})));

    // The join re-applies the recording's mute state: twice from the orchestrator, and once each from
    // the adapter's device set-up and its join; all reported, unasked, before the join result.
    const auto mutes = m_studio->Matching(Result("SET_AUDIO_DEVICE_MUTE", {}));
    EXPECT_EQ(mutes.size(), 4u);
    for (const auto& mute : mutes) {
        EXPECT_TRUE(JsonContains(
            QJsonObject{
                {"parameters", QJsonObject{{"is_record", true}, {"is_muted", false}, {"success", true}}}},
            mute));
    }

    Control(QString("user_join %1 77").arg(kRemoteUid));
    ASSERT_TRUE(m_studio->WaitFor(Notice(
        "LINE_USERLIST_CHANGE", {{"user_id", QString::number(kRemoteUid)}, {"is_user_arrive", true}})));
    ASSERT_TRUE(m_studio->WaitFor(
        Notice("AUDIO_VOLUME_INDICATION", {{"user_id", QString::number(kRemoteUid)}, {"volume", 77}})));
    EXPECT_FALSE(m_studio->Matching(Notice("AUDIO_VOLUME_INDICATION", {{"user_id", "0"}})).empty());
    Control(QString("user_leave %1").arg(kRemoteUid));
    ASSERT_TRUE(m_studio->WaitFor(Notice(
        "LINE_USERLIST_CHANGE", {{"user_id", QString::number(kRemoteUid)}, {"is_user_arrive", false}})));

    // Token expiry: the studio is asked with the join's token and answers with a new one, which
    // reaches the SDK; the next expiry carries the new token.
    Control("error 109");
    ASSERT_TRUE(m_studio->WaitFor(Notice("TOKEN_EXPIRED_REQUEST", {{"token", "tok-1"}})));
    m_studio->Send(Message("SET_NEW_TOKEN", {{"token", "tok-2"}}));
    ASSERT_TRUE(PollUntil([&] {
        const auto log = CallLog();
        return std::any_of(log.begin(), log.end(), [](const QStringList& line) {
            return line.value(1) == "renewToken" && line.value(2) == TokenFingerprint("tok-2");
        });
    }));
    Control("error 109");
    ASSERT_TRUE(m_studio->WaitFor(Notice("TOKEN_EXPIRED_REQUEST", {{"token", "tok-2"}})));

    m_studio->Send(Message("LEAVE_CHANNEL", {}));
    ASSERT_TRUE(m_studio->WaitFor(Result("LEAVE_CHANNEL", {{"success", true}})));

    // What reached the SDK, in order.
    std::vector<QStringList> calls;
    for (const auto& line : CallLog()) {
        calls.push_back(line.mid(1));
    }
    const std::vector<QStringList> joinCalls = {
        {"setChannelProfile", "1"},
        {"setClientRole", "1"},
        {"setAudioProfile", "4", "0"},
        {"setParameters", kMuteOff},
        {"setParameters", "{\"che.audio.enable.agc\":false}"},
        {"joinChannel", TokenFingerprint("tok-1"), "room-e2e", "null", "0"},
    };
    auto start = std::find(calls.begin(), calls.end(), joinCalls[0]);
    ASSERT_NE(start, calls.end());
    ASSERT_GE(calls.end() - start, static_cast<long>(joinCalls.size()));
    EXPECT_EQ(std::vector(start, start + static_cast<long>(joinCalls.size())), joinCalls);
    EXPECT_NE(std::find(calls.begin(), calls.end(), QStringList{"initialize", "e2e-app"}), calls.end());

    // Without heartbeats the helper ends itself, cleanly.
    m_studio->Command("hb off");
    ASSERT_TRUE(m_studio->WaitForEvent("disconnected"));
    ASSERT_TRUE(m_studio->WaitForHelperEnd());
    EXPECT_EQ(FinishStudio(), 0);
    const auto exits = m_studio->Events("helper_exit");
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].value("code").toInt(), 0);
}

TEST_F(AgoraLineTest, MusicIsMixedAtTheToneLevelAndNotWhileMuted) {
    SendContext();
    m_studio->Send(Message("SET_DEVICE_ID", {{"type", 3}, {"device_id", "Music"}, {"device_name", "Music"}}));
    Join("tok", "room-music", "7", true);
    ASSERT_TRUE(m_studio->WaitFor(Result("JOIN_CHANNEL", {{"success", true}, {"user_id", "7"}})));
    auto toneAtEnd = [&] {
        const auto sent = SentAudio();
        return sent.size() > 150 * kFrame && ToneAmplitude(sent.data() + sent.size() - 20 * kFrame,
                                                           20 * kFrame, 48000, 1000) > 0.9 * kTonePeak;
    };
    ASSERT_TRUE(PollUntil(toneAtEnd));

    const QJsonObject muted{{"is_record", true}, {"is_muted", true}, {"success", true}};
    const QJsonObject unmuted{{"is_record", true}, {"is_muted", false}, {"success", true}};
    m_studio->Send(Message("SET_AUDIO_DEVICE_MUTE", {{"type", 1}, {"mute", true}}));
    ASSERT_TRUE(m_studio->WaitFor(Result("SET_AUDIO_DEVICE_MUTE", muted)));
    const long mutedAt = LastFrameOf(CallLog(), "setParameters", kMuteOn);
    ASSERT_GT(mutedAt, 50);
    ASSERT_TRUE(PollUntil([&] { return SentAudio().size() > static_cast<size_t>(mutedAt + 100) * kFrame; }));

    const size_t unmutedBefore = m_studio->Matching(Result("SET_AUDIO_DEVICE_MUTE", unmuted)).size();
    m_studio->Send(Message("SET_AUDIO_DEVICE_MUTE", {{"type", 1}, {"mute", false}}));
    ASSERT_TRUE(m_studio->WaitFor(Result("SET_AUDIO_DEVICE_MUTE", unmuted), unmutedBefore + 1));
    const long unmutedAt = LastFrameOf(CallLog(), "setParameters", kMuteOff);
    ASSERT_GT(unmutedAt, mutedAt + 100);
    ASSERT_TRUE(
        PollUntil([&] { return SentAudio().size() > static_cast<size_t>(unmutedAt + 100) * kFrame; }));

    m_studio->Send(Message("LEAVE_CHANNEL", {}));
    ASSERT_TRUE(m_studio->WaitFor(Result("LEAVE_CHANNEL", {{"success", true}})));

    // Per 10 ms frame (ten periods of the tone): the tone at its own level before the mute and after
    // it, silence in between (the microphone is silent, so all that is sent is the music).
    const auto sent = SentAudio();
    auto amplitude = [&](long frame) {
        return ToneAmplitude(sent.data() + static_cast<size_t>(frame) * kFrame, kFrame, 48000, 1000);
    };
    for (long frame = mutedAt - 50; frame < mutedAt; ++frame) {
        EXPECT_NEAR(amplitude(frame), kTonePeak, kTonePeak * 0.02) << "frame " << frame;
    }
    for (long frame = mutedAt + 2; frame < unmutedAt; ++frame) {
        const int16_t* samples = sent.data() + static_cast<size_t>(frame) * kFrame;
        EXPECT_TRUE(std::all_of(samples, samples + kFrame, [](int16_t s) { return s == 0; }))
            << "frame " << frame;
    }
    for (long frame = unmutedAt + 2; frame < unmutedAt + 100; ++frame) {
        EXPECT_NEAR(amplitude(frame), kTonePeak, kTonePeak * 0.02) << "frame " << frame;
    }
    // The SDK's audio thread was never held up.
    for (const auto& line : CallLog()) {
        if (line.value(1) == "audioStats") {
            EXPECT_LT(line.value(3).toLong(), kObserverLimitUs);
        }
    }
}

TEST_F(AgoraLineTest, RecordedFormatChangeRestartsTheCaptureAndTheMusicGoesOn) {
    SendContext();
    m_studio->Send(Message("SET_DEVICE_ID", {{"type", 3}, {"device_id", "Music"}, {"device_name", "Music"}}));
    Join("tok", "room-format", "7", true);
    ASSERT_TRUE(m_studio->WaitFor(Result("JOIN_CHANNEL", {{"success", true}, {"user_id", "7"}})));
    ASSERT_TRUE(PollUntil([&] {
        const auto sent = SentAudio();
        return sent.size() > 50 * kFrame && ToneAmplitude(sent.data() + sent.size() - 20 * kFrame,
                                                          20 * kFrame, 48000, 1000) > 0.9 * kTonePeak;
    }));

    // The SDK switches to stereo: the capture is restarted with the new format and the music comes
    // back on both channels.
    Control("record_format 48000 2");
    std::vector<int16_t> left;
    std::vector<int16_t> right;
    ASSERT_TRUE(PollUntil([&] {
        int channels = 0;
        const auto sent = SentAudio(&channels);
        if (channels != 2 || sent.size() < 2 * 100 * kFrame) {
            return false;
        }
        left.clear();
        right.clear();
        for (size_t i = sent.size() - 2 * 20 * kFrame; i < sent.size(); i += 2) {
            left.push_back(sent[i]);
            right.push_back(sent[i + 1]);
        }
        return ToneAmplitude(left.data(), left.size(), 48000, 1000) > 0.9 * kTonePeak;
    }));
    EXPECT_EQ(left, right);
    EXPECT_NEAR(ToneAmplitude(left.data(), left.size(), 48000, 1000), kTonePeak, kTonePeak * 0.02);

    m_studio->Send(Message("LEAVE_CHANNEL", {}));
    ASSERT_TRUE(m_studio->WaitFor(Result("LEAVE_CHANNEL", {{"success", true}})));
    const QStringList log = HelperLog();
    EXPECT_EQ(
        log.filter("QXINFO:AgoraWrapperImpl onRecordAudioFrame ch: 2, samplespersec: 48000, semples: 480")
            .size(),
        1);
    EXPECT_EQ(log.filter("QXINFO:AgoraWrapperImpl onRecordAudioFrame").size(), 1);
    EXPECT_GE(log.filter("QXINFO:ILineManufacturerImpl StartCaptureThread").size(), 2);
    for (const auto& line : CallLog()) {
        if (line.value(1) == "audioStats") {
            EXPECT_LT(line.value(3).toLong(), kObserverLimitUs);
        }
    }
}

TEST_F(AgoraLineTest, UnknownVendorRetiresTheAdapter) {
    SendContext();
    m_studio->Send(Message("SET_DEVICE_ID", {{"type", 3}, {"device_id", "Music"}, {"device_name", "Music"}}));
    Join("tok", "room-a", "7", true);
    ASSERT_TRUE(m_studio->WaitFor(Result("JOIN_CHANNEL", {{"success", true}, {"user_id", "7"}})));
    ASSERT_TRUE(PollUntil([&] { return HelperLog().filter("QXINFO:QxAudioInWorker::doWork").size() > 0; }));

    m_service->SetData({{"manufacturer", "nosuch"}});
    Join("tok", "room-b", "7", true);
    ASSERT_TRUE(PollUntil([&] {
        return HelperLog()
                   .filter("QXINFO:TandrelImpl::OnGetLineConfigError msg: lineManufacturerImpl nullptr")
                   .size() == 1;
    }));

    // Retired in order: leave, stop the capture, uninitialise (which leaves and releases the engine).
    const QStringList log = HelperLog();
    auto at = [&](const QString& text, int from) {
        for (int i = from; i < log.size(); ++i) {
            if (log[i].contains(text)) {
                return i;
            }
        }
        return -1;
    };
    const int clean = at("QXINFO:TandrelImpl::CleanManufacturerImpl", 0);
    ASSERT_GE(clean, 0);
    const int leave = at("QXINFO:AgoraWrapperImpl leaveChannel: 0", clean);
    const int stop = at("QXINFO:ILineManufacturerImpl StopCaptureThread", clean);
    const int uninit = at("QXINFO:AgoraWrapperImpl UnInit cleanup agoraEngine", clean);
    EXPECT_GE(leave, 0);
    EXPECT_GT(stop, leave);
    EXPECT_GT(uninit, stop);
    EXPECT_GE(at("QXINFO:AgoraWrapperImpl uninitAVDevices", uninit), 0);

    std::vector<QString> tail;
    const auto calls = CallLog();
    auto release = std::find_if(calls.begin(), calls.end(),
                                [](const QStringList& l) { return l.value(1) == "release"; });
    ASSERT_NE(release, calls.end());
    for (auto it = release; it != calls.end(); ++it) {
        tail.push_back(it->mid(1).join(' '));
    }
    EXPECT_EQ(tail, (std::vector<QString>{"release", "releaseInterface 1", "releaseInterface 3"}));

    // No vendor took the second join: the studio hears nothing of it.
    m_studio->Command("hb off");
    ASSERT_TRUE(m_studio->WaitForEvent("disconnected"));
    EXPECT_EQ(m_studio->Matching(Result("JOIN_CHANNEL", {})).size(), 1u);
    ASSERT_TRUE(m_studio->WaitForHelperEnd());
    EXPECT_EQ(FinishStudio(), 0);
    const auto exits = m_studio->Events("helper_exit");
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].value("code").toInt(), 0);
}
