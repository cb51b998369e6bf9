// Two studios on one line: two tandrel32, each launched by its own stand-in studio with its own
// microphone tone, music and speaker, join one room of the in-house line as two hosts, with an aiortc
// guest beside them.
#include <QDir>
#include <chrono>
#include <map>
#include <set>

#include "media_line_fixture.h"

using namespace std::chrono_literals;
using qxrtc::test::PeerProcess;
using qxrtc::test::writeToneWav;

namespace {

constexpr auto kLineLimit = 40s;
constexpr double kCohostMicHz = 520;
constexpr double kCohostMusicHz = 1300;
// A host's microphone tone crosses both hosts' audio processing and arrives at 2600-2860 (a tone that is absent
// reads under 10); on a loaded machine or under a sanitizer the other host's playout has gaps that
// lower it further.
constexpr double kHostToneFloor = 1000;
const QString kRoom = "5321";
const QString kPushAdded = "QXINFO:QxrtcWrapperImpl onRPSAddSuccess";

}  // namespace

class CohostLineTest : public QxrtcMediaLineTest {
protected:
    void TearDown() override {
        if (m_cohost && !m_cohostFinished) {
            m_cohost->Finish();
        }
        m_cohost.reset();
        QxrtcMediaLineTest::TearDown();
    }

    // The co-host's studio and helper in a work folder of their own, with their own microphone tone,
    // speaker file and music device.
    void StartCohost() {
        m_cohostDir = Path("cohost");
        ASSERT_TRUE(QDir().mkpath(m_cohostDir));
        ASSERT_TRUE(writeToneWav((m_cohostDir + "/mic.wav").toStdString(), kCohostMicHz));
        QProcessEnvironment environment = QxrtcEnvironment(m_cohostDir);
        environment.insert("QXRTC_AUDIO_INPUT", m_cohostDir + "/mic.wav");
        environment.insert("QXRTC_AUDIO_OUTPUT", CohostPlayed());
        environment.insert("TANDREL_WAVEIN_DEVICES", QString("Music=tone:%1").arg(kCohostMusicHz));
        m_cohost = LaunchStudio(m_cohostDir, environment);
        ASSERT_TRUE(m_cohost);
    }

    QString CohostPlayed() const { return m_cohostDir + "/played.wav"; }

    // Context with the studio's own stream URL, the music device and the join with music.
    void JoinWithMusic(StudioSession& studio, const QString& streamUrl) {
        studio.Send(ContextMessage({{"qx_channel_stream_url", streamUrl}}));
        studio.Send(
            Message("SET_DEVICE_ID", {{"type", 3}, {"device_id", "Music"}, {"device_name", "Music"}}));
        studio.Send(JoinMessage("tok", kRoom, "0", true));
    }

    // The id the line gave this studio's host (its join result carries the id Janus confirmed).
    static QString JoinedId(const StudioSession& studio) {
        const std::vector<QJsonObject> joined = studio.Matching(Result("JOIN_CHANNEL", {{"success", true}}));
        return joined.empty() ? QString()
                              : joined.back().value("parameters").toObject().value("user_id").toString();
    }

    static bool Sees(const StudioSession& studio, const QString& uid, bool arrive) {
        return studio.WaitFor(Notice("LINE_USERLIST_CHANGE", {{"user_id", uid}, {"is_user_arrive", arrive}}),
                              1, kLineLimit);
    }

    QString m_cohostDir;
    std::unique_ptr<StudioSession> m_cohost;
    bool m_cohostFinished = false;
};

TEST_F(CohostLineTest, TwoHostsHearAndSeeEachOtherPushTheirOwnStreamsAndOneStaysOnWithTheGuest) {
    ASSERT_TRUE(m_harness.startRtmpServer());
    ASSERT_TRUE(StartDispatch());
    ASSERT_NO_FATAL_FAILURE(StartQxrtcLine());
    ASSERT_NO_FATAL_FAILURE(StartCohost());
    const QString rtmp = QString::fromStdString(m_harness.rtmpUrl());
    const std::map<QString, std::string> streamUrls{{"host", (rtmp + "/host").toStdString()},
                                                    {"cohost", (rtmp + "/cohost").toStdString()}};
    JoinWithMusic(*m_studio, rtmp + "/host");
    JoinWithMusic(*m_cohost, rtmp + "/cohost");
    ASSERT_TRUE(m_studio->WaitFor(Result("JOIN_CHANNEL", {{"success", true}}), 1, kLineLimit));
    ASSERT_TRUE(m_cohost->WaitFor(Result("JOIN_CHANNEL", {{"success", true}}), 1, kLineLimit));
    const QString hostId = JoinedId(*m_studio);
    const QString cohostId = JoinedId(*m_cohost);
    ASSERT_FALSE(hostId.isEmpty());
    ASSERT_FALSE(cohostId.isEmpty());
    ASSERT_NE(hostId, cohostId);

    PeerProcess& guest = m_harness.startGuest("guest", kRoom.toStdString(), kGuestHz);
    const std::optional<Json::Value> guestJoined = guest.waitEvent("joined");
    ASSERT_TRUE(guestJoined);
    const QString guestId = QString::number((*guestJoined)["id"].asUInt64());

    // Each studio sees the other host and the guest arrive, and the other host's volumes.
    ASSERT_TRUE(Sees(*m_studio, cohostId, true));
    ASSERT_TRUE(Sees(*m_cohost, hostId, true));
    ASSERT_TRUE(Sees(*m_studio, guestId, true));
    ASSERT_TRUE(Sees(*m_cohost, guestId, true));
    ASSERT_TRUE(PollUntil([&] { return LoudFrom(*m_studio, cohostId, 0); }, 40));
    ASSERT_TRUE(PollUntil([&] { return LoudFrom(*m_cohost, hostId, 0); }, 40));

    // Each hears the other's microphone and music, and the guest; neither hears itself.
    Listening hostHears = StartListening(m_harness.playedPath());
    Listening cohostHears = StartListening(CohostPlayed().toStdString());
    ASSERT_NO_FATAL_FAILURE(Hear(hostHears));
    ASSERT_NO_FATAL_FAILURE(Hear(cohostHears));
    const double cohostMicLevel = Level(hostHears, kCohostMicHz);
    EXPECT_GT(cohostMicLevel, kHostToneFloor);
    EXPECT_GT(Level(hostHears, kCohostMusicHz), kToneFloor);
    EXPECT_GT(Level(hostHears, kGuestHz), kToneFloor);
    EXPECT_LT(Level(hostHears, kMicHz), kToneFloor) << "the host does not hear itself";
    EXPECT_GT(Level(cohostHears, kMicHz), kHostToneFloor);
    EXPECT_GT(Level(cohostHears, kMusicHz), kToneFloor);
    EXPECT_GT(Level(cohostHears, kGuestHz), kToneFloor);
    EXPECT_LT(Level(cohostHears, kCohostMicHz), kToneFloor) << "the co-host does not hear itself";

    // Each pushes its own stream URL, over its own connection.
    ASSERT_TRUE(PollUntil([&] { return CountLines(HelperLog(), kPushAdded) > 0; }, 60));
    ASSERT_TRUE(PollUntil([&] { return CountLines(HelperLog(m_cohostDir), kPushAdded) > 0; }, 60));
    std::map<std::string, std::set<int>> pushConnections;
    for (const Json::Value& start : HostPushStarts()) {
        pushConnections[start["message"]["body"]["ps_url"].asString()].insert(start["connection"].asInt());
    }
    ASSERT_EQ(pushConnections.size(), 2u);
    for (const auto& [who, url] : streamUrls) {
        EXPECT_EQ(pushConnections.count(url), 1u) << who.toStdString();
    }
    EXPECT_NE(pushConnections[streamUrls.at("host")], pushConnections[streamUrls.at("cohost")]);

    // The co-host leaves; the host and the guest see it go and stay on the line together.
    m_cohost->Send(Message("LEAVE_CHANNEL", {}));
    ASSERT_TRUE(m_cohost->WaitFor(Result("LEAVE_CHANNEL", {{"success", true}})));
    ASSERT_TRUE(Sees(*m_studio, cohostId, false));
    ASSERT_TRUE(guest.waitEvent("feed_left", kLineLimit, [&](const Json::Value& e) {
        return QString::number(e["id"].asUInt64()) == cohostId;
    }));
    const std::optional<Json::Value> recording =
        guest.waitEvent("recording", kLineLimit,
                        [&](const Json::Value& e) { return QString::number(e["id"].asUInt64()) == hostId; });
    ASSERT_TRUE(recording);
    Listening guestHears = StartListening((*recording)["file"].asString());
    hostHears = StartListening(hostHears.path);
    ASSERT_NO_FATAL_FAILURE(Hear(guestHears));
    ASSERT_NO_FATAL_FAILURE(Hear(hostHears));
    EXPECT_GT(Level(guestHears, kMicHz), kToneFloor);
    EXPECT_GT(Level(guestHears, kMusicHz), kToneFloor);
    EXPECT_GT(Level(hostHears, kGuestHz), kToneFloor);
    EXPECT_LT(Level(hostHears, kCohostMicHz), kMutedShare * cohostMicLevel);
    EXPECT_TRUE(m_studio->Matching(Result("LEAVE_CHANNEL", {})).empty());

    m_cohostFinished = true;
    EXPECT_EQ(m_cohost->Finish(), 0);
    EXPECT_EQ(FinishStudio(), 0);
    EXPECT_EQ(HelperExitCode(), 0);
}
