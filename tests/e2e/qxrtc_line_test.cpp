// The in-house line end to end: tools/studio talks to the real tandrel32, which fetches a configuration
// naming "qxrtc" from tools/services, asks the dispatch service for the gateway and runs the line on
// libqxrtc-audio-win through the gateway front and the real Janus, with an aiortc guest in the room.
#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <chrono>

#include "media_line_fixture.h"

using namespace std::chrono_literals;
using qxrtc::test::PeerProcess;
using qxrtc::test::readWav;
using qxrtc::test::WavSamples;

namespace {

constexpr auto kLineLimit = 40s;
// The watchdog ends the helper at its fourth silent tick, at most 4 s after the last heartbeat.
constexpr double kWatchdogSeconds = 4;
constexpr double kShutdownSeconds = 2;  // leave and release the engine, end the threads
const QString kSdkRelease = "qxrtc::QuexonRtcEngineImpl::stopMsgThread";

}  // namespace

TEST_F(QxrtcMediaLineTest, GuestMusicMutesAndProcessingThenTheSilentStudioEndsTheHelper) {
    const QString room = "5301";
    ASSERT_TRUE(StartDispatch());
    ASSERT_NO_FATAL_FAILURE(StartQxrtcLine());
    SendContext();
    m_studio->Send(Message("SET_DEVICE_ID", {{"type", 3}, {"device_id", "Music"}, {"device_name", "Music"}}));
    Join("tok", room, "0", true);
    ASSERT_TRUE(m_studio->WaitFor(Result("JOIN_CHANNEL", {{"success", true}}), 1, kLineLimit));

    // The result carries the id Janus gave our publisher (the join asked for none); the join's own
    // replays of the recording's mute state came before it: two from the orchestrator, one each from
    // the adapter's device set-up and its join.
    const std::vector<uint64_t> confirmed = HostIdsConfirmedByJanus();
    ASSERT_EQ(confirmed.size(), 1u);
    const QString hostId = QString::number(confirmed[0]);
    const std::vector<QJsonObject> received = m_studio->Received();
    const auto joined = std::find_if(received.begin(), received.end(), [](const QJsonObject& m) {
        return JsonContains(Result("JOIN_CHANNEL", {}), m);
    });
    ASSERT_NE(joined, received.end());
    EXPECT_EQ(joined->value("parameters").toObject().value("user_id").toString(), hostId);
    const auto mutes = std::count_if(received.begin(), joined, [](const QJsonObject& m) {
        return JsonContains(Result("SET_AUDIO_DEVICE_MUTE", {}), m);
    });
    const auto unmutedAndApplied = std::count_if(received.begin(), joined, [](const QJsonObject& m) {
        return JsonContains(
            Result("SET_AUDIO_DEVICE_MUTE", {{"is_record", true}, {"is_muted", false}, {"success", true}}),
            m);
    });
    EXPECT_EQ(mutes, 4);
    EXPECT_EQ(unmutedAndApplied, 4);

    PeerProcess& guest = m_harness.startGuest("guest", room.toStdString(), kGuestHz);
    const std::optional<Json::Value> guestJoined = guest.waitEvent("joined");
    ASSERT_TRUE(guestJoined);
    const QString guestId = QString::number((*guestJoined)["id"].asUInt64());
    ASSERT_TRUE(m_studio->WaitFor(
        Notice("LINE_USERLIST_CHANGE", {{"user_id", guestId}, {"is_user_arrive", true}}), 1, kLineLimit));

    // The guest's volume follows its tone: loud, silent while it sends silence, loud again. The host's
    // own stream is reported as user 0.
    ASSERT_TRUE(PollUntil([&] { return LoudFrom(guestId, 0); }, 40));
    ASSERT_TRUE(PollUntil([&] { return LoudFrom("0", 0); }));
    size_t mark = m_studio->Received().size();
    guest.send("mute");
    ASSERT_TRUE(guest.waitEvent("muted"));
    ASSERT_TRUE(PollUntil([&] { return SilentFrom(guestId, mark); }));
    mark = m_studio->Received().size();
    guest.send("unmute");
    ASSERT_TRUE(guest.waitEvent("unmuted"));
    ASSERT_TRUE(PollUntil([&] { return LoudFrom(guestId, mark); }));

    // The guest hears the host's microphone with the studio's music mixed in; the host hears the guest.
    const std::optional<Json::Value> recording = guest.waitEvent(
        "recording", kLineLimit, [&](const Json::Value& e) { return e["id"].asUInt64() == confirmed[0]; });
    ASSERT_TRUE(recording);
    Listening guestHears = StartListening((*recording)["file"].asString());
    Listening hostHears = StartListening(m_harness.playedPath());
    ASSERT_NO_FATAL_FAILURE(Hear(guestHears));
    ASSERT_NO_FATAL_FAILURE(Hear(hostHears));
    const double micLevel = Level(guestHears, kMicHz);
    const double musicLevel = Level(guestHears, kMusicHz);
    const double guestLevel = Level(hostHears, kGuestHz);
    EXPECT_GT(micLevel, kToneFloor);
    EXPECT_GT(musicLevel, kToneFloor);
    EXPECT_GT(guestLevel, kToneFloor);
    EXPECT_LT(Level(guestHears, kGuestHz), kToneFloor) << "the guest does not hear itself";

    // Echo cancellation and noise suppression reach the engine's audio processing module.
    m_studio->Send(Message("ENABLE_AEC", {{"enable_aec", true}}));
    m_studio->Send(Message("ENABLE_DENOISE", {{"enable_aec", true}}));
    ASSERT_TRUE(PollUntil([&] {
        const QStringList log = HelperLog();
        const int aec = LineIndex(log, "QXINFO:qxrtcWrapperImpl EnableAec: true");
        const int ns = LineIndex(log, "QXINFO:qxrtcWrapperImpl EnableNs: true");
        return aec >= 0 && ns >= 0 &&
               LineIndex(log, "QXINFO:qxrtcWrapperImpl EnableAec setParameters ret: 0", aec) > aec &&
               LineIndex(log, "QXINFO:qxrtcWrapperImpl EnableNs setParameters ret: 0", ns) > ns;
    }));
    ASSERT_TRUE(PollUntil([&] {
        const QStringList log = SdkLog();
        const int aec = LineIndex(log, "Settings channged: apm.aec = true");
        const int ns = LineIndex(log, "Settings channged: apm.ns = true");
        return aec >= 0 && ns >= 0 && LineIndex(log, "enableAec: true", aec) > aec &&
               LineIndex(log, "enableNs: true", ns) > ns;
    }));

    // Muting the recording silences what the guest hears: the microphone and the music alike.
    m_studio->Send(Message("SET_AUDIO_DEVICE_MUTE", {{"type", 1}, {"mute", true}}));
    ASSERT_TRUE(m_studio->WaitFor(
        Result("SET_AUDIO_DEVICE_MUTE", {{"is_record", true}, {"is_muted", true}, {"success", true}})));
    guestHears = StartListening(guestHears.path);
    ASSERT_NO_FATAL_FAILURE(Hear(guestHears));
    EXPECT_LT(Level(guestHears, kMicHz), kMutedShare * micLevel);
    EXPECT_LT(Level(guestHears, kMusicHz), kMutedShare * musicLevel);

    // Muting the playback silences what the host's speaker plays.
    m_studio->Send(Message("SET_AUDIO_DEVICE_MUTE", {{"type", 2}, {"mute", true}}));
    ASSERT_TRUE(m_studio->WaitFor(
        Result("SET_AUDIO_DEVICE_MUTE", {{"is_record", false}, {"is_muted", true}, {"success", true}})));
    hostHears = StartListening(hostHears.path);
    ASSERT_NO_FATAL_FAILURE(Hear(hostHears));
    EXPECT_LT(Level(hostHears, kGuestHz), kMutedShare * guestLevel);

    guest.send("leave");
    ASSERT_TRUE(guest.waitEvent("left", 20s));
    ASSERT_TRUE(m_studio->WaitFor(
        Notice("LINE_USERLIST_CHANGE", {{"user_id", guestId}, {"is_user_arrive", false}}), 1, kLineLimit));

    // The studio goes silent: the helper ends by itself with 0, having left and released the engine.
    m_studio->Command("hb off");
    ASSERT_TRUE(m_studio->WaitForHelperEnd(30s));
    const double ended = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000;
    const std::vector<QJsonObject> heartbeats = m_studio->Events("heartbeat_sent");
    ASSERT_FALSE(heartbeats.empty());
    EXPECT_LT(ended - heartbeats.back().value("time").toDouble(), kWatchdogSeconds + kShutdownSeconds);
    EXPECT_EQ(FinishStudio(), 0);
    EXPECT_EQ(HelperExitCode(), 0);

    // The helper's log closes before the object tree goes; the SDK's own log shows the engine leaving
    // and then released as the adapter is retired.
    const QStringList helperLog = HelperLog().filter(QRegularExpression("\\S"));
    ASSERT_FALSE(helperLog.isEmpty());
    EXPECT_TRUE(helperLog.last().endsWith(
        "CommandExecuter::DoHeartBeat,kill itself because main process not response"));
    const QStringList sdkLog = SdkLog();
    const int release = LineIndex(sdkLog, kSdkRelease);
    ASSERT_GE(release, 0);
    const int leave = LineIndex(sdkLog, "qxrtc::QuexonRtcEngineImpl::leaveChannel");
    EXPECT_GE(leave, 0);
    EXPECT_GT(release, leave);
    EXPECT_GT(LineIndex(sdkLog, "qxrtc::QuexonRtcEngineImpl::closeInternal: end", release), release);
}

TEST_F(QxrtcLineTest, DispatchDownFailsTheJoinThenJanusRestartHealsTheLineAndRenewsThePush) {
    const QString room = "5302";
    ASSERT_TRUE(m_harness.startRtmpServer());
    const QString streamUrl = QString::fromStdString(m_harness.rtmpUrl()) + "/line";
    ASSERT_NO_FATAL_FAILURE(StartQxrtcLine());
    SendContext({{"qx_channel_stream_url", streamUrl}});

    // No dispatch service: the join's request and three retries fail, then the studio hears of it.
    Join("tok", room, "0", false);
    ASSERT_TRUE(
        m_studio->WaitFor(Result("JOIN_CHANNEL", {{"success", false}, {"user_id", "0"}}), 1, kLineLimit));
    EXPECT_TRUE(m_studio->Matching(Result("JOIN_CHANNEL", {{"success", true}})).empty());
    ASSERT_TRUE(PollUntil([&] { return LineIndex(SdkLog(), "join failed") >= 0; }));
    const QStringList failedLog = SdkLog();
    EXPECT_EQ(
        CountLines(failedLog.mid(0, LineIndex(failedLog, "join failed")), "Fail to request rtc server !!!"),
        4);

    // With the service back the same join is carried out.
    ASSERT_TRUE(StartDispatch());
    Join("tok", room, "0", false);
    ASSERT_TRUE(m_studio->WaitFor(Result("JOIN_CHANNEL", {{"success", true}}), 1, kLineLimit));
    std::vector<uint64_t> confirmed = HostIdsConfirmedByJanus();
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_FALSE(m_studio
                     ->Matching(Result("JOIN_CHANNEL",
                                       {{"success", true}, {"user_id", QString::number(confirmed[0])}}))
                     .empty());
    EXPECT_EQ(DispatchQueries().size(), 1u);

    // After the join the adapter asks for the push to the context's stream URL, with the configured
    // volume-indication type; the front carries it out and the adapter logs the result.
    const auto pushed = [&](size_t count) {
        return PollUntil(
            [&] {
                return CountLines(HelperLog(), "QXINFO:QxrtcWrapperImpl onRPSAddSuccess") >=
                       static_cast<int>(count);
            },
            60);
    };
    ASSERT_TRUE(pushed(1));
    std::vector<Json::Value> starts = HostPushStarts();
    ASSERT_FALSE(starts.empty());
    for (const Json::Value& start : starts) {
        EXPECT_EQ(start["message"]["body"]["ps_url"].asString(), streamUrl.toStdString());
        EXPECT_EQ(start["message"]["body"]["volIndicateType"].asInt(), kVolIndicateType);
        const double up = WebrtcupTime(start["message"]["handle_id"].asUInt64());
        EXPECT_GE(up, 0) << "the push goes on the publisher handle";
        EXPECT_GE(start["time"].asDouble(), up) << "and after its media came up";
    }
    const int firstConnection = starts.back()["connection"].asInt();
    // The stream key in the URL's path stays out of the log.
    const QString loggedUrl = QUrl(streamUrl).adjusted(QUrl::RemovePath).toString();
    EXPECT_EQ(
        CountLines(HelperLog(),
                   QString("QXINFO:qxrtcWrapperImpl SetStreamUrl addPushRtmpStreamUrl streamUrl: %1 ret: 0")
                       .arg(loggedUrl)),
        1);
    EXPECT_EQ(CountLines(HelperLog(), "/live/line"), 0);
    const int addsBefore = CountLines(HelperLog(), "QXINFO:QxrtcWrapperImpl onRPSAddSuccess");

    // Janus goes away and comes back: the line reconnects by itself (the fourth attempt asks the
    // dispatch service again), the studio gets a new join result and the push is asked for again.
    m_harness.front().send("kill_janus");
    ASSERT_TRUE(m_harness.front().waitEvent(
        "done", 20s, [](const Json::Value& e) { return e["command"] == "kill_janus"; }));
    ASSERT_TRUE(PollUntil([&] { return DispatchQueries().size() >= 2; }, 30));
    // The old push has ended with its connection, so the RTMP server takes the stream again.
    ASSERT_TRUE(m_harness.front().waitEvent(
        "closed", 20s, [&](const Json::Value& e) { return e["connection"].asInt() == firstConnection; }));
    m_harness.front().send("start_janus");
    ASSERT_TRUE(m_harness.front().waitEvent(
        "done", 20s, [](const Json::Value& e) { return e["command"] == "start_janus"; }));
    ASSERT_TRUE(m_studio->WaitFor(Result("JOIN_CHANNEL", {{"success", true}}), 2, 60s));
    confirmed = HostIdsConfirmedByJanus();
    ASSERT_EQ(confirmed.size(), 2u);
    const auto successes = m_studio->Matching(Result("JOIN_CHANNEL", {{"success", true}}));
    EXPECT_EQ(successes.back().value("parameters").toObject().value("user_id").toString(),
              QString::number(confirmed[1]));
    ASSERT_TRUE(pushed(static_cast<size_t>(addsBefore) + 1));
    starts = HostPushStarts();
    ASSERT_FALSE(starts.empty());
    EXPECT_GT(starts.back()["connection"].asInt(), firstConnection);
    EXPECT_EQ(starts.back()["message"]["body"]["ps_url"].asString(), streamUrl.toStdString());
    EXPECT_EQ(CountLines(HelperLog(), "QXINFO:QxrtcWrapperImpl onRPSError"), 0);

    EXPECT_EQ(FinishStudio(), 0);
    EXPECT_EQ(HelperExitCode(), 0);
    // Released at the exit, the SDK's log is complete: no dispatch request failed after the first join.
    const QStringList sdkLog = SdkLog();
    EXPECT_GE(LineIndex(sdkLog, kSdkRelease), 0);
    EXPECT_EQ(CountLines(sdkLog, "Fail to request rtc server !!!"), 4);
}

TEST_F(QxrtcLineTest, ConfigurationSwitchingToAgoraRetiresTheInHouseAdapter) {
    ASSERT_TRUE(StartDispatch());
    ASSERT_NO_FATAL_FAILURE(StartQxrtcLine());
    SendContext();
    m_studio->Send(Message("SET_DEVICE_ID", {{"type", 3}, {"device_id", "Music"}, {"device_name", "Music"}}));
    Join("tok", "5303", "0", true);
    ASSERT_TRUE(m_studio->WaitFor(Result("JOIN_CHANNEL", {{"success", true}}), 1, kLineLimit));
    ASSERT_EQ(HostIdsConfirmedByJanus().size(), 1u);
    ASSERT_TRUE(PollUntil(
        [&] { return CountLines(HelperLog(), "QXINFO:ILineManufacturerImpl StartCaptureThread") > 0; }));

    m_service->SetData(AgoraConfiguration());
    Join("tok", "room-agora", "0", true);
    ASSERT_TRUE(m_studio->WaitFor(
        Result("JOIN_CHANNEL", {{"success", true}, {"user_id", QString::number(kStandinUid)}}), 1,
        kLineLimit));
    // The studio heard the in-house line's leave before the new line's join.
    EXPECT_EQ(m_studio->Matching(Result("LEAVE_CHANNEL", {{"success", true}})).size(), 1u);

    // Retired in order: leave, stop the capture, uninitialise (which leaves and releases the engine);
    // then the stand-in vendor carries the line.
    const QStringList log = HelperLog();
    const int clean = LineIndex(log, "QXINFO:TandrelImpl::CleanManufacturerImpl");
    ASSERT_GE(clean, 0);
    const int leave = LineIndex(log, "QXINFO:QxrtcWrapperImpl leaveChannel:", clean);
    const int stop = LineIndex(log, "QXINFO:ILineManufacturerImpl StopCaptureThread", clean);
    const int uninit = LineIndex(log, "QXINFO:QxrtcWrapperImpl UnInit cleanup qxrtcEngine", clean);
    EXPECT_GT(leave, clean);
    EXPECT_GT(stop, leave);
    EXPECT_GT(uninit, stop);
    EXPECT_GT(LineIndex(log, "QXINFO:QxrtcWrapperImpl uninitAVDevices", uninit), uninit);
    EXPECT_GT(LineIndex(log, "QXINFO:AgoraWrapperImpl", uninit), uninit);
    EXPECT_GE(LineIndex(SdkLog(), kSdkRelease), 0);

    const std::vector<QStringList> calls = CallLog();
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const QStringList& call) {
        return call.value(1) == "joinChannel" && call.contains("room-agora");
    }));
    EXPECT_EQ(FinishStudio(), 0);
    EXPECT_EQ(HelperExitCode(), 0);
}
