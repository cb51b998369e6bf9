// The engine's events as the adapter passes them on: raised on threads of the test's own, as the
// engine raises them on its WebSocket, message and timer threads, they reach the main thread as
// signals; the push after a join, and the two failures of a join that the engine reports later.
#include <util/base.h>

#include <QVariantMap>
#include <chrono>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "qxrtc_adapter_fixture.h"
#include "wrapper/shell/context_parameter.h"

using Calls = std::vector<std::string>;

namespace {

constexpr uint64_t kAbove32Bits = (uint64_t{1} << 32) + 5;

}  // namespace

TEST_F(QxrtcAdapterTest, JoinSuccessReportsTheConfirmedIdThenPushes) {
    ContextParameter::Instance().set_qx_channel_stream_url("rtmp://127.0.0.1:1935/live/stream-key");
    Configure({{"appId", "app-1"},
               {"bitRate", 128},
               {"sampleRate", 48000},
               {"channel", 2},
               {"volIndicateType", 1}});
    m_adapter->Init();
    m_adapter->JoinChannel("token", "room-1", "host", "42");
    // Seen on the event thread itself, so that its place among the engine calls shows.
    QObject::connect(
        m_adapter.get(), &ILineManufacturerImpl::SigJoinedChannel, m_adapter.get(),
        [this](bool ok, QString uid) {
            m_engine.Record("SigJoinedChannel(" + std::to_string(ok) + "," + uid.toStdString() + ")");
        },
        Qt::DirectConnection);
    m_engine.ClearCalls();
    m_log->Clear();

    OnEngineThread([&] { m_engine.Handler()->onJoinChannelSuccess(kAbove32Bits, 321); });
    EXPECT_EQ(m_engine.Calls(),
              (Calls{"SigJoinedChannel(1,4294967301)",
                     "addPushRtmpStreamUrl(rtmp://127.0.0.1:1935/live/stream-key,128,48000,2,1)"}));
    auto joined = SettledSignals("SigJoinedChannel");
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].args, (QVariantList{true, "4294967301"}));
    const auto lines = m_log->Entries();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "QXINFO:QxrtcWrapperImpl onJoinChannelSuccess uid:4294967301, elapsed:321");
    EXPECT_EQ(lines[1].text, "QXINFO:QxrtcWrapperImpl SetStreamUrl");
    // The stream key stays out of the log.
    EXPECT_EQ(
        lines[2].text,
        "QXINFO:qxrtcWrapperImpl SetStreamUrl addPushRtmpStreamUrl streamUrl: rtmp://127.0.0.1:1935 ret: 0");

    // Every later success (the engine's own reconnection) pushes again.
    OnEngineThread([&] { m_engine.Handler()->onJoinChannelSuccess(kAbove32Bits, 20); });
    EXPECT_EQ(m_engine.CallsNamed("addPushRtmpStreamUrl").size(), 2u);
    EXPECT_EQ(SettledSignals("SigJoinedChannel").size(), 2u);
}

namespace {

struct PushCase {
    const char* name;
    const char* url;
    QVariantMap values;
    Calls pushes;
    friend void PrintTo(const PushCase& c, std::ostream* out) { *out << c.name; }
};

class QxrtcPushTest : public QxrtcAdapterTest, public ::testing::WithParamInterface<PushCase> {};

}  // namespace

TEST_P(QxrtcPushTest, PushesWhatTheContextAndConfigurationSay) {
    const PushCase& c = GetParam();
    ContextParameter::Instance().set_qx_channel_stream_url(c.url);
    QVariantMap values = c.values;
    values["appId"] = "app-1";
    Configure(values);
    m_adapter->Init();
    m_adapter->JoinChannel("token", "room-1", "host", "42");
    OnEngineThread([&] { m_engine.Handler()->onJoinChannelSuccess(42, 1); });
    EXPECT_EQ(m_engine.CallsNamed("addPushRtmpStreamUrl"), c.pushes);
    EXPECT_EQ(m_log->Count(LOG_INFO, "QXINFO:QxrtcWrapperImpl SetStreamUrl"), 1);
    EXPECT_EQ(SettledSignals("SigJoinedChannel").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QxrtcPushTest,
    ::testing::Values(PushCase{"NoBitRate",
                               "rtmp://127.0.0.1/live/a",
                               {{"sampleRate", 44100}, {"channel", 1}},
                               Calls{"addPushRtmpStreamUrl(rtmp://127.0.0.1/live/a,0,44100,1,0)"}},
                      PushCase{"NothingConfigured",
                               "rtmp://127.0.0.1/live/a",
                               {},
                               Calls{"addPushRtmpStreamUrl(rtmp://127.0.0.1/live/a,0,0,0,0)"}},
                      PushCase{"TextValues",
                               "rtmp://127.0.0.1/live/a",
                               {{"bitRate", "96"}, {"volIndicateType", "2"}},
                               Calls{"addPushRtmpStreamUrl(rtmp://127.0.0.1/live/a,96,0,0,2)"}},
                      PushCase{"NoUrl", "", {{"bitRate", 128}}, Calls{}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QxrtcAdapterTest, RefusedPushIsLoggedWithItsResult) {
    ContextParameter::Instance().set_qx_channel_stream_url("rtmp://user:pass@127.0.0.1/live/key?auth=secret");
    InitEngine();
    m_engine.SetResult("addPushRtmpStreamUrl", qxrtc::kResultFailed);
    m_adapter->JoinChannel("token", "room-1", "host", "42");
    OnEngineThread([&] { m_engine.Handler()->onJoinChannelSuccess(42, 1); });
    EXPECT_EQ(
        m_log->Count(
            LOG_INFO,
            "QXINFO:qxrtcWrapperImpl SetStreamUrl addPushRtmpStreamUrl streamUrl: rtmp://127.0.0.1 ret: -1"),
        1);
    EXPECT_EQ(m_log->Count("secret"), 0);
    EXPECT_EQ(m_log->Count("pass"), 0);
}

namespace {

struct ErrorCase {
    const char* name;
    int code;
    const char* message;
    bool reportsJoinFailure;
    friend void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }
};

class QxrtcErrorTest : public QxrtcAdapterTest, public ::testing::WithParamInterface<ErrorCase> {};

}  // namespace

TEST_P(QxrtcErrorTest, LaterJoinFailuresReachTheStudio) {
    const ErrorCase& c = GetParam();
    InitEngine();
    m_adapter->JoinChannel("token", "room-1", "host", "not-a-number");
    m_log->Clear();
    OnEngineThread([&] { m_engine.Handler()->onError(c.code, c.message); });
    EXPECT_EQ(
        m_log->Count(LOG_ERROR,
                     QString("QXERROR:QxrtcWrapperImpl onError err:%1, msg:%2").arg(c.code).arg(c.message)),
        1);
    auto joined = SettledSignals("SigJoinedChannel");
    if (c.reportsJoinFailure) {
        ASSERT_EQ(joined.size(), 1u);
        EXPECT_EQ(joined[0].args, (QVariantList{false, "not-a-number"}));
    } else {
        EXPECT_TRUE(joined.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, QxrtcErrorTest,
                         ::testing::Values(ErrorCase{"NoNetwork", 5, "no network", true},
                                           ErrorCase{"CreateRoom", 14, "Fail to create room", true},
                                           ErrorCase{"Other", 7, "something else", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QxrtcAdapterTest, WarningsAndPushEventsAreOnlyLogged) {
    InitEngine();
    OnEngineThread([&] {
        qxrtc::IRtcEngineEventHandler* handler = m_engine.Handler();
        handler->onWarning(2002, "being kicked");
        handler->onWarning(2001, nullptr);
        handler->onRPSAddSuccess();
        handler->onRPSRemoveSuccess();
        handler->onRPSError(401);
        handler->onConnectionLost();
    });
    EXPECT_EQ(m_log->Count(LOG_WARNING, "QXWARN:QxrtcWrapperImpl onWarning warn:2002, msg:being kicked"), 1);
    EXPECT_EQ(m_log->Count(LOG_WARNING, "QXWARN:QxrtcWrapperImpl onWarning warn:2001, msg:"), 1);
    EXPECT_EQ(m_log->Count(LOG_INFO, "QXINFO:QxrtcWrapperImpl onRPSAddSuccess"), 1);
    EXPECT_EQ(m_log->Count(LOG_INFO, "QXINFO:QxrtcWrapperImpl onRPSRemoveSuccess"), 1);
    EXPECT_EQ(m_log->Count(LOG_INFO, "QXINFO:QxrtcWrapperImpl onRPSError err: 401"), 1);
    EXPECT_EQ(m_log->Entries().size(), 5u);
    Settle();
    EXPECT_TRUE(m_recorder->m_signals.empty());
}

TEST_F(QxrtcAdapterTest, UsersArriveAndLeaveWithTheirFullIds) {
    InitEngine();
    OnEngineThread([&] {
        m_engine.Handler()->onUserJoined(kAbove32Bits, 12);
        m_engine.Handler()->onUserJoined(7, 13);
        m_engine.Handler()->onUserOffline(kAbove32Bits, 0);
    });
    auto arrived = SettledSignals("SigUserArrive");
    ASSERT_EQ(arrived.size(), 2u);
    EXPECT_EQ(arrived[0].args, QVariantList{qint64{4294967301}});
    EXPECT_EQ(arrived[1].args, QVariantList{qint64{7}});
    auto left = m_recorder->Named("SigUserLeave");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].args, QVariantList{qint64{4294967301}});
    EXPECT_EQ(m_log->Count(LOG_INFO, "QXINFO:QxrtcWrapperImpl onUserJoined uid:4294967301, elapsed:12"), 1);
    EXPECT_EQ(m_log->Count(LOG_INFO, "QXINFO:QxrtcWrapperImpl onUserOffline uid:4294967301, reason:0"), 1);
}

TEST_F(QxrtcAdapterTest, VolumeIndicationPassesEveryEntryOnIncludingTheLocalUser) {
    InitEngine();
    const qxrtc::SpeakerVolume speakers[] = {{0, 12}, {kAbove32Bits, 249}, {9, 0}};
    OnEngineThread([&] {
        m_engine.Handler()->onAudioVolumeIndication(speakers, 3);
        m_engine.Handler()->onAudioVolumeIndication(speakers, 0);
        m_engine.Handler()->onAudioVolumeIndication(nullptr, 2);
    });
    auto volumes = SettledSignals("SigAudioVolumeIndication");
    ASSERT_EQ(volumes.size(), 3u);
    EXPECT_EQ(volumes[0].args, (QVariantList{"0", 12u}));
    EXPECT_EQ(volumes[1].args, (QVariantList{"4294967301", 249u}));
    EXPECT_EQ(volumes[2].args, (QVariantList{"9", 0u}));
    // The detail level, below the output level of the log files.
    EXPECT_EQ(m_log->Count(LOG_DEBUG, "QXINFO:QxrtcWrapperImpl onAudioVolumeIndication speakerNum: 3"), 1);
    EXPECT_EQ(m_log->Count(LOG_DEBUG, "QXINFO:QxrtcWrapperImpl onAudioVolumeIndication speakerNum: 0"), 1);
    EXPECT_EQ(
        m_log->Count(LOG_DEBUG, "QXINFO:QxrtcWrapperImpl onAudioVolumeIndication uid: 4294967301, vol: 249"),
        1);
}

TEST_F(QxrtcAdapterTest, DestroyedAdapterReleasesTheEngine) {
    InitEngine();
    m_adapter.reset();
    EXPECT_EQ(m_engine.Calls(), (Calls{"leaveChannel()", "release()"}));
    EXPECT_EQ(m_engine.Handler(), nullptr);
}

// The push after a join runs on the engine's WebSocket thread and can meet UnInit's release on the
// main thread: once the release has begun the engine is out of the event threads' reach, and a push
// already under way ends before the release starts.
TEST_F(QxrtcAdapterTest, PushDuringTheReleaseNeverReachesTheEngine) {
    ContextParameter::Instance().set_qx_channel_stream_url("rtmp://127.0.0.1:1935/live/k");
    InitEngine();
    m_adapter->JoinChannel("token", "room-1", "host", "42");
    m_engine.ClearCalls();
    qxrtc::IRtcEngineEventHandler* handler = m_adapter.get();
    // The engine's WebSocket thread delivers a last join success while the engine is being released.
    m_engine.SetDuring("release", [&] { OnEngineThread([&] { handler->onJoinChannelSuccess(7, 1); }); });
    m_adapter->UnInit();
    EXPECT_EQ(m_engine.Calls(), (Calls{"leaveChannel()", "release()"}));
    EXPECT_EQ(m_log->Count("addPushRtmpStreamUrl"), 0);
}

TEST_F(QxrtcAdapterTest, ReleaseWaitsForAPushUnderWay) {
    ContextParameter::Instance().set_qx_channel_stream_url("rtmp://127.0.0.1:1935/live/k");
    InitEngine();
    m_adapter->JoinChannel("token", "room-1", "host", "42");
    m_engine.ClearCalls();
    std::promise<void> letGo;
    std::shared_future<void> pushMayEnd = letGo.get_future().share();
    m_engine.SetDuring("addPushRtmpStreamUrl",
                       [pushMayEnd] { pushMayEnd.wait_for(std::chrono::seconds(20)); });
    qxrtc::IRtcEngineEventHandler* handler = m_adapter.get();
    std::thread webSocket([handler] { handler->onJoinChannelSuccess(7, 1); });
    ASSERT_TRUE(WaitUntil([&] { return !m_engine.CallsNamed("addPushRtmpStreamUrl").empty(); }));

    // Lets the push end once the release has begun, or once UnInit has waited a second without one.
    std::thread watcher([&] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (m_log->Count("QXINFO:QxrtcWrapperImpl UnInit") == 0 &&
               std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (m_engine.CallsNamed("release").empty() && std::chrono::steady_clock::now() < grace) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_engine.Record("push ends");
        letGo.set_value();
    });
    m_adapter->UnInit();
    watcher.join();
    webSocket.join();
    EXPECT_EQ(m_engine.Calls(), (Calls{"addPushRtmpStreamUrl(rtmp://127.0.0.1:1935/live/k,0,0,0,0)",
                                       "push ends", "leaveChannel()", "release()"}));
}
