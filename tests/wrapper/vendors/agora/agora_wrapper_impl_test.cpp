// AgoraWrapperImpl over the stand-in SDK: what it passes to the SDK, in which order, what it logs,
// and which signals the SDK's events become.
#include <QByteArray>

#include "adapter_fixture.h"
#include "wrapper/shell/context_parameter.h"

namespace {

// Drives the adapter through its public operations and compares what follows in three places: the
// SDK calls in the call log, the adapter's log lines and the recorded signals. Tests that run a
// table of cases take a mark, clear the records or make a new adapter, so that one case does not
// count another's results. Results given during a call are checked right after it, while those of
// SDK events are waited for. Tests that need a channel begin with InitAndJoin and then provoke
// events through Control; the others mostly need just Configure and Init.
QStringList Call(std::initializer_list<QString> fields) { return QStringList(fields); }

}  // namespace

TEST_F(AgoraAdapterTest, AppIdComesFromTheConfigurationOrTheContextBytesAsLowercaseHex) {
    struct Case {
        QString configured;
        QByteArray contextBytes;
        QString expected;  // empty: no engine is made
    };
    // A configured id wins even when context bytes exist. Without one, each byte becomes two hex
    // digits, so 01 keeps its leading zero and the zero byte in the third case stays as 00. The
    // explicit lengths matter there: without them the literal would end at that byte.
    const std::vector<Case> cases = {
        {"cfg-app", QByteArray("\x0a\xff", 2), "cfg-app"},
        {"", QByteArray("\x0a\xff", 2), "0aff"},
        {"", QByteArray("\x01\xab\x00\x7f", 4), "01ab007f"},
        {"", QByteArray(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        // Each case looks for a single initialize call, so the previous case's log must go.
        std::filesystem::remove(Path("calls.log").toStdString());
        MakeAdapter();
        ContextParameter context;
        context.set_agora_app_id(c.contextBytes);
        ContextParameter::Instance().Replace(context);
        Configure(c.configured);
        // The log capture keeps its lines across the cases, so errors are compared with the count
        // before Init.
        const int errorsBefore = m_log->Count("QXERR:");
        m_adapter->Init();
        ASSERT_EQ(m_recorder->Named("SigInited").size(), 1u);
        EXPECT_EQ(m_recorder->Named("SigInited")[0].args[0].toBool(), !c.expected.isEmpty());
        auto initialize = CallsNamed("initialize");
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(initialize.empty());
            // A missing id shows in the signal alone; no error line is logged for it.
            EXPECT_EQ(m_log->Count("QXERR:"), errorsBefore);
        } else {
            ASSERT_EQ(initialize.size(), 1u);
            EXPECT_EQ(initialize[0].value(1), c.expected);
        }
    }
    // Four cases give at least four version lines, so the case that makes no engine logs one too.
    EXPECT_GE(m_log->Count("QXINFO:AgoraWrapperImpl Init version: 2.9.1-standin, build: 2411"), 4);
}

TEST_F(AgoraAdapterTest, InitFailuresAreLoggedAndReported) {
    struct Case {
        const char* failure;
        const char* line;
        bool released;
    };
    // When creation fails there is no engine to release. When initialize fails the engine already
    // exists and has to be released once.
    for (const Case& c : {Case{"create", "QXERR:AgoraWrapperImpl Init createAgoraRtcEngine failed", false},
                          Case{"initialize", "QXERR:AgoraWrapperImpl Init initialize failed", true}}) {
        SCOPED_TRACE(c.failure);
        std::filesystem::remove(Path("calls.log").toStdString());
        SetStandin("AGORA_STANDIN_FAIL", c.failure);
        MakeAdapter();
        Configure("app");
        m_adapter->Init();
        EXPECT_EQ(m_recorder->Named("SigInited")[0].args[0].toBool(), false);
        EXPECT_EQ(m_log->Count(c.line), 1);
        EXPECT_EQ(CallsNamed("release").size(), c.released ? 1u : 0u);
        // disableVideo is the first call after a successful initialize, so its absence shows that
        // the set-up stopped at the failure.
        EXPECT_TRUE(CallsNamed("disableVideo").empty());
        // Nothing to call: a join is refused at once with the asked uid.
        m_adapter->JoinChannel("", "room", "u", "31");
        ASSERT_EQ(m_recorder->Named("SigJoinedChannel").size(), 1u);
        EXPECT_EQ(m_recorder->Named("SigJoinedChannel")[0].args, (QVariantList{false, "31"}));
    }
}

TEST_F(AgoraAdapterTest, InitConfiguresTheEngineInOrder) {
    // Devices and mute state given before there is an engine are kept and applied by Init; they
    // return below as mic-7, spk-2 and the mute text with true.
    m_adapter->SetAudioDevice(1, "mic-7", "Microphone");
    m_adapter->SetAudioDevice(2, "spk-2", "Speakers");
    m_adapter->MuteAudioDevice(1, true);
    Configure("app");
    m_adapter->Init();
    // The whole log is compared, so an added, missing or moved call fails the test. Interface 4 is
    // released within Init, once the observer is registered, while 1 and 3 are held until UnInit.
    const std::vector<QStringList> expected = {
        Call({"initialize", "app"}),
        Call({"disableVideo"}),
        Call({"queryInterface", "1"}),
        Call({"setRecordingDevice", "mic-7"}),
        Call({"setPlaybackDevice", "spk-2"}),
        Call({"queryInterface", "3"}),
        Call({"setParameters", "{\"che.audio.enable.agc\":false}"}),
        Call({"setObject", "che.audio.volume_indication", "{\"interval\":500,\"smooth\":3,\"vad\":0}"}),
        Call({"queryInterface", "4"}),
        Call({"registerAudioFrameObserver", "observer"}),
        Call({"setParameters", "{\"rtc.audio.mute_me\":true,\"che.audio.mute_me\":true}"}),
        Call({"releaseInterface", "4"}),
    };
    EXPECT_EQ(Calls(), expected);
    EXPECT_EQ(m_log->Count("QXINFO:AgoraWrapperImpl SetupAudioDeviceMuteState type: 1, muted: 1"), 1);
    // A second Init keeps the engine.
    m_adapter->Init();
    EXPECT_EQ(CallsNamed("initialize").size(), 1u);
    EXPECT_EQ(m_recorder->Named("SigInited").back().args[0].toBool(), true);
}

TEST_F(AgoraAdapterTest, JoinPassesANullTokenForAnEmptyOneAndTheUidAsANumber) {
    SetStandin("AGORA_STANDIN_UID", "90001");
    struct Case {
        QString token;
        QString uid;
        QString passedToken;
        QString passedUid;
        QString reportedUid;
    };
    // The uid must fit 32 unsigned bits: 4294967295 is the largest that does and passes unchanged,
    // while 4294967296 is one too many and becomes 0, as does the text abc. The signal then
    // reports the uid the SDK assigned, not the one asked for.
    const std::vector<Case> cases = {
        {"", "123", "null", "123", "123"},
        {"tok-1", "4294967295", Fingerprint("tok-1"), "4294967295", "4294967295"},
        {"tok-2", "abc", Fingerprint("tok-2"), "0", "90001"},
        {"", "4294967296", "null", "0", "90001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uid.toStdString());
        std::filesystem::remove(Path("calls.log").toStdString());
        MakeAdapter();
        Configure("app");
        m_adapter->Init();
        // Taken after Init, so that the comparison starts at the first call of the join.
        const size_t before = Calls().size();
        m_adapter->JoinChannel(c.token, "room-1", "host", c.uid);
        ASSERT_TRUE(WaitForSignal("SigJoinedChannel"));
        EXPECT_EQ(m_recorder->Named("SigJoinedChannel")[0].args, (QVariantList{true, c.reportedUid}));
        auto calls = Calls();
        // The mute and gain control texts are sent again here, after the audio profile and before
        // joinChannel, though Init has already sent both.
        const std::vector<QStringList> expected = {
            Call({"setChannelProfile", "1"}),
            Call({"setClientRole", "1"}),
            Call({"setAudioProfile", "4", "0"}),
            Call({"setParameters", "{\"rtc.audio.mute_me\":false,\"che.audio.mute_me\":false}"}),
            Call({"setParameters", "{\"che.audio.enable.agc\":false}"}),
            Call({"joinChannel", c.passedToken, "room-1", "null", c.passedUid}),
        };
        // Checked first so that the range below stays inside the list. Calls after joinChannel are
        // allowed and not compared.
        ASSERT_GE(calls.size(), before + expected.size());
        EXPECT_EQ(std::vector(calls.begin() + static_cast<long>(before),
                              calls.begin() + static_cast<long>(before + expected.size())),
                  expected);
        EXPECT_EQ(m_log->Count("QXINFO:AgoraWrapperImpl joinChannel: 0"), 1);
        EXPECT_GE(m_log->Count("QXINFO:AgoraWrapperImpl::JoinChannel channelId: room-1, uid: " + c.uid), 1);
        // The count of exactly one joinChannel line above holds for each case only because the
        // lines are dropped here.
        m_log->Clear();
    }
}

TEST_F(AgoraAdapterTest, RefusedJoinAndLeaveAreReportedAsFailures) {
    SetStandin("AGORA_STANDIN_FAIL", "join,leave");
    Configure("app");
    m_adapter->Init();
    m_adapter->JoinChannel("t", "room", "host", "55");
    // No wait is needed: a join the SDK refuses is reported before JoinChannel returns, with the
    // uid that was asked for.
    ASSERT_EQ(m_recorder->Named("SigJoinedChannel").size(), 1u);
    EXPECT_EQ(m_recorder->Named("SigJoinedChannel")[0].args, (QVariantList{false, "55"}));
    m_adapter->LeaveChannel();
    ASSERT_EQ(m_recorder->Named("SigLeavedChannel").size(), 1u);
    EXPECT_EQ(m_recorder->Named("SigLeavedChannel")[0].args, (QVariantList{false}));
    // The SDK's own result is logged, here -1, while the signal carries just false.
    EXPECT_EQ(m_log->Count("QXINFO:AgoraWrapperImpl leaveChannel: -1"), 1);
}

TEST_F(AgoraAdapterTest, ErrorsAndTokenEventsBecomeTheirSignals) {
    struct Case {
        std::string command;
        QString signal;  // empty: none
        QVariantList args;
    };
    // Errors 101, 102 and 110 are reported as a failed join with the joined uid. Error 109 and the
    // token request both ask for a token and carry the one used to join. Error 5 stands for the
    // rest, which are logged without a signal.
    const std::vector<Case> cases = {
        {"error 101 bad app", "SigJoinedChannel", {false, "77"}},
        {"error 102", "SigJoinedChannel", {false, "77"}},
        {"error 110", "SigJoinedChannel", {false, "77"}},
        {"error 109", "SigRequestToken", {"join-token"}},
        {"request_token", "SigRequestToken", {"join-token"}},
        {"error 5 no network", "", {}},
    };
    InitAndJoin("join-token", "77");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // The join above has already recorded a SigJoinedChannel, which would satisfy the wait
        // below at once.
        m_recorder->m_signals.clear();
        Control(c.command);
        if (c.signal.isEmpty()) {
            ASSERT_TRUE(WaitUntil(
                [&] { return m_log->Count("QXERROR:AgoraWrapperImpl onError err:5, msg:no network") == 1; }));
            Control("warning 9");  // events come in order: once this is logged, 5 has emitted all it would
            ASSERT_TRUE(WaitUntil(
                [&] { return m_log->Count("QXWARN:AgoraWrapperImpl onWarning warn:9, msg:") == 1; }));
            EXPECT_TRUE(m_recorder->m_signals.empty());
            continue;
        }
        ASSERT_TRUE(WaitForSignal(c.signal));
        EXPECT_EQ(m_recorder->Named(c.signal)[0].args, c.args);
    }
    EXPECT_EQ(m_log->Count("QXERROR:AgoraWrapperImpl onError err:101, msg:bad app"), 1);
    // Error 109 raises the same signal but does not log this line, so one is expected from the two
    // token cases.
    EXPECT_EQ(m_log->Count("QXINFO:AgoraWrapperImpl onRequestToken"), 1);
}

TEST_F(AgoraAdapterTest, NewTokenIsRenewedAndCarriedByTheNextTokenRequest) {
    InitAndJoin("old-token");
    m_adapter->SetNewToken("new-token");
    // The log holds tokens as fingerprints, so the expected value is hashed the same way.
    EXPECT_EQ(CallsNamed("renewToken"), (std::vector{Call({"renewToken", Fingerprint("new-token")})}));
    EXPECT_EQ(m_log->Count("QXINFO:AgoraWrapperImpl SetNewToken"), 1);
    // The adapter fills in the token for this error itself, so the signal shows that SetNewToken
    // replaced the stored old-token.
    Control("error 109");
    ASSERT_TRUE(WaitForSignal("SigRequestToken"));
    EXPECT_EQ(m_recorder->Named("SigRequestToken")[0].args, (QVariantList{"new-token"}));
    // The expiry warning carries the SDK's own token.
    Control("token_will_expire");
    // The first request is still recorded, so the wait is for a second one.
    ASSERT_TRUE(WaitForSignal("SigRequestToken", 2));
    EXPECT_EQ(m_recorder->Named("SigRequestToken")[1].args, (QVariantList{"new-token"}));
    EXPECT_EQ(m_log->Count("QXINFO:AgoraWrapperImpl onTokenPrivilegeWillExpire"), 1);
}

TEST_F(AgoraAdapterTest, OnlyBroadcasterAndAudienceRolesArePassedOn) {
    Configure("app");
    // Init without a join, because JoinChannel sets a client role itself and would add a call to
    // those counted below.
    m_adapter->Init();
    for (int role : {3, 0, -1, 2, 1}) {
        m_adapter->SetUserRole(role);
    }
    // Of the five roles just 2 and 1 reach the SDK, in the order they were set.
    EXPECT_EQ(CallsNamed("setClientRole"),
              (std::vector{Call({"setClientRole", "2"}), Call({"setClientRole", "1"})}));
    EXPECT_EQ(m_log->Count("QXINFO:AgoraWrapperImpl SetUserRole invalid role: 3"), 1);
    EXPECT_EQ(m_log->Count("QXINFO:AgoraWrapperImpl SetUserRole invalid role: 0"), 1);
    EXPECT_EQ(m_log->Count("QXINFO:AgoraWrapperImpl SetUserRole invalid role: -1"), 1);
}

TEST_F(AgoraAdapterTest, MuteSendsTheExactTextsAndReportsTheResult) {
    struct Case {
        int type;
        bool muted;
        QStringList call;     // empty: no SDK call
        QVariantList result;  // empty: no signal
        int logged;
    };
    // Type 1 is muted through a parameter text and type 2 through a boolean parameter. The
    // signal's arguments are whether the type is 1, the muted state and whether it succeeded. Any
    // other type, here 3, makes no SDK call and no signal, and logs -1.
    const std::vector<Case> cases = {
        {1,
         true,
         Call({"setParameters", "{\"rtc.audio.mute_me\":true,\"che.audio.mute_me\":true}"}),
         {true, true, true},
         0},
        {1,
         false,
         Call({"setParameters", "{\"rtc.audio.mute_me\":false,\"che.audio.mute_me\":false}"}),
         {true, false, true},
         0},
        {2, true, Call({"setBool", "rtc.audio.mute_peers", "true"}), {false, true, true}, 0},
        {2, false, Call({"setBool", "rtc.audio.mute_peers", "false"}), {false, false, true}, 0},
        {3, true, {}, {}, -1},
    };
    Configure("app");
    m_adapter->Init();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        m_recorder->m_signals.clear();
        // Init has filled the log already, so what counts is the one call added by this case.
        const size_t before = Calls().size();
        const QString resultLine =
            QString("QXINFO:AgoraWrapperImpl MuteAudioDevice type: %1, muted: %2, result: %3")
                .arg(c.type)
                .arg(c.muted ? 1 : 0)
                .arg(c.logged);
        const int loggedBefore = m_log->Count(resultLine);
        m_adapter->MuteAudioDevice(c.type, c.muted);
        auto calls = Calls();
        if (c.call.isEmpty()) {
            EXPECT_EQ(calls.size(), before);
            EXPECT_TRUE(m_recorder->m_signals.empty());
        } else {
            ASSERT_EQ(calls.size(), before + 1);
            EXPECT_EQ(calls.back(), c.call);
            // Exactly one signal, and it is there without pumping events, so the result is emitted
            // during the call.
            ASSERT_EQ(m_recorder->m_signals.size(), 1u);
            EXPECT_EQ(m_recorder->m_signals[0].args, c.result);
        }
        EXPECT_EQ(m_log->Count(resultLine), loggedBefore + 1);
    }
}

TEST_F(AgoraAdapterTest, MuteWithoutTheParameterInterface) {
    // Before Init there is no holder: stored, reported as done. With a holder that got no interface: -7.
    m_adapter->MuteAudioDevice(2, true);
    EXPECT_EQ(m_recorder->Named("SigMuteAudioDeviceResult")[0].args, (QVariantList{false, true, true}));
    // The adapter already exists, but this still takes effect because Init has not run yet. It
    // makes the request for interface 3 fail while the rest of Init goes on.
    SetStandin("AGORA_STANDIN_FAIL", "query3");
    Configure("app");
    m_adapter->Init();
    // Drops the result from before Init, so that indexes 0 and 1 below are the two calls that
    // follow.
    m_recorder->m_signals.clear();
    m_adapter->MuteAudioDevice(1, true);
    m_adapter->MuteAudioDevice(2, false);
    EXPECT_EQ(m_recorder->Named("SigMuteAudioDeviceResult")[0].args, (QVariantList{true, true, false}));
    // The third argument is false for both types: without the interface neither mute succeeds,
    // though the requested state is still reported.
    EXPECT_EQ(m_recorder->Named("SigMuteAudioDeviceResult")[1].args, (QVariantList{false, false, false}));
    EXPECT_EQ(m_log->Count("QXINFO:AgoraWrapperImpl MuteAudioDevice type: 1, muted: 1, result: -7"), 1);
    EXPECT_TRUE(CallsNamed("setBool").empty());
}

TEST_F(AgoraAdapterTest, EchoCancellationAndNoiseSuppressionHaveNoEffect) {
    Configure("app");
    m_adapter->Init();
    // Calls, log lines and signals are all captured, so an effect in any of the three would show.
    const auto calls = Calls();
    const auto lines = m_log->Lines();
    const size_t signalCount = m_recorder->m_signals.size();
    for (bool on : {true, false}) {
        m_adapter->EnableAec(on);
        m_adapter->EnableNs(on);
    }
    EXPECT_EQ(Calls(), calls);
    EXPECT_EQ(m_log->Lines(), lines);
    EXPECT_EQ(m_recorder->m_signals.size(), signalCount);
}

TEST_F(AgoraAdapterTest, DevicesAreAppliedOnceAndDisabledIsIgnored) {
    Configure("app");
    m_adapter->Init();
    m_adapter->SetAudioDevice(1, "mic-1", "Mic");
    // The same id again makes no second SDK call, so mic-1 appears once below.
    m_adapter->SetAudioDevice(1, "mic-1", "Mic");
    m_adapter->SetAudioDevice(1, "disabled", "None");
    m_adapter->SetAudioDevice(2, "default", "Speakers");
    // An empty id never reaches the SDK, whereas the id default in the line above is passed on as
    // it stands.
    m_adapter->SetAudioDevice(2, "", "Empty");
    // With type 1 this ends in the same SDK call as SetAudioDevice, so mic-2 follows mic-1 in the
    // list.
    m_adapter->SetVacAudioDevice(1, "mic-2", "Cable");
    EXPECT_EQ(CallsNamed("setRecordingDevice"),
              (std::vector{Call({"setRecordingDevice", "mic-1"}), Call({"setRecordingDevice", "mic-2"})}));
    EXPECT_EQ(CallsNamed("setPlaybackDevice"), (std::vector{Call({"setPlaybackDevice", "default"})}));
    EXPECT_EQ(
        m_log->Count(
            "QXINFO:AgoraWrapperImpl GetDefaultAudioDeviceInfo isinput: 0, name: Speakers, id: default"),
        1);
    EXPECT_EQ(m_log->Count("QXINFO:AgoraWrapperImpl SetAudioDevice setRecordingDevice result: 0, success: 1, "
                           "device_id: mic-1"),
              1);
    EXPECT_EQ(m_log->Count("QXINFO:AgoraWrapperImpl SetVacAudioDevice type: 1, device_id: mic-2"), 1);
    // A disabled device is left out of the SDK calls, but the request is still logged.
    EXPECT_EQ(m_log->Count("QXINFO:AgoraWrapperImpl SetAudioDevice type: 1, device_id: disabled"), 1);
}

TEST_F(AgoraAdapterTest, ChannelEventsBecomeSignals) {
    SetStandin("AGORA_STANDIN_USERS", "21:40");
    InitAndJoin();
    ASSERT_TRUE(WaitForSignal("SigUserArrive"));
    EXPECT_EQ(m_recorder->Named("SigUserArrive")[0].args, (QVariantList{qint64(21)}));
    // This uid is above 2147483647, the largest signed 32-bit value, so it would turn negative if
    // narrowed on its way to the qint64 argument.
    Control("user_join 4000000000");
    ASSERT_TRUE(WaitForSignal("SigUserArrive", 2));
    EXPECT_EQ(m_recorder->Named("SigUserArrive")[1].args, (QVariantList{qint64(4000000000LL)}));
    Control("user_leave 21 1");
    ASSERT_TRUE(WaitForSignal("SigUserLeave"));
    EXPECT_EQ(m_recorder->Named("SigUserLeave")[0].args, (QVariantList{qint64(21)}));
    ASSERT_TRUE(WaitForSignal("SigAudioVolumeIndication", 2));
    auto volumes = m_recorder->Named("SigAudioVolumeIndication");
    EXPECT_EQ(volumes[0].args, (QVariantList{"0", 0u}));  // the silent local user first
    // A rejoin is reported by the same signal as a join, with the same uid, hence the wait for a
    // second one.
    Control("rejoin");
    ASSERT_TRUE(WaitForSignal("SigJoinedChannel", 2));
    EXPECT_EQ(m_recorder->Named("SigJoinedChannel")[1].args, (QVariantList{true, "77"}));
    // Two reports of each kind are sent and just the second is logged: receive quality 5 but not
    // 2, and below it audio quality 4 but not 2.
    Control("network_quality 21 1 2");
    Control("network_quality 21 1 5");
    Control("audio_quality 21 2 10 0");
    Control("audio_quality 21 4 80 3");
    m_adapter->LeaveChannel();
    ASSERT_TRUE(WaitForSignal("SigLeavedChannel"));
    EXPECT_EQ(m_recorder->Named("SigLeavedChannel")[0].args, (QVariantList{true}));
    EXPECT_EQ(m_log->Count("QXINFO:AgoraWrapperImpl onNetworkQuality uid: 21, txQuality: 1, rxQuality: 5"),
              1);
    // Count also finds a part of a line, so this shorter text would match both reports if the
    // first had been logged.
    EXPECT_EQ(m_log->Count("QXINFO:AgoraWrapperImpl onNetworkQuality"), 1);
    EXPECT_EQ(
        m_log->Count(
            "QXINFO:AgoraWrapperImpl onAudioQuality\n\t uid: 21\n\t quality: 4\n\t delay: 80\n\t lost: 3\n"),
        1);
    EXPECT_EQ(m_log->Count("QXINFO:AgoraWrapperImpl onAudioQuality"), 1);
    // The elapsed time differs from run to run, so the text stops before it.
    EXPECT_EQ(m_log->Count("QXINFO:AgoraWrapperImpl onUserJoined uid:4000000000, elapsed:"), 1);
    EXPECT_EQ(m_log->Count("QXINFO:AgoraWrapperImpl onUserOffline uid:21, reason:1"), 1);
    EXPECT_EQ(m_log->Count("QXINFO:AgoraWrapperImpl onLeaveChannel"), 1);
    // Leaving is what logs these statistics here; no rtc_stats event was sent.
    EXPECT_EQ(m_log->Count("QXINFO:AgoraWrapperImpl logRtcStat stat\n\tduration: "), 1);
}

TEST_F(AgoraAdapterTest, UnInitLeavesReleasesAndLetsTheInterfacesGo) {
    InitAndJoin();
    const size_t before = Calls().size();
    m_adapter->UnInit();
    auto calls = Calls();
    // The channel is left before the engine is released, and the interfaces held since Init are
    // let go only after that.
    EXPECT_EQ(std::vector(calls.begin() + static_cast<long>(before), calls.end()),
              (std::vector{Call({"leaveChannel"}), Call({"release"}), Call({"releaseInterface", "1"}),
                           Call({"releaseInterface", "3"})}));
    EXPECT_EQ(m_recorder->Named("SigUnInited").size(), 1u);
    for (const char* line :
         {"QXINFO:AgoraWrapperImpl UnInit", "QXINFO:AgoraWrapperImpl UnInit cleanup agoraEngine",
          "QXINFO:AgoraWrapperImpl uninitAVDevices"}) {
        // Whole lines are compared here. Count would find the first text inside the second as well
        // and give 2.
        EXPECT_EQ(m_log->Lines().count(line), 1) << line;
    }
    // Without an engine every operation still answers.
    m_adapter->JoinChannel("", "room", "u", "9");
    EXPECT_EQ(m_recorder->Named("SigJoinedChannel").back().args, (QVariantList{false, "9"}));
    // A second UnInit has nothing to release, so the release count stays at 1, but it still sends
    // its signal for whoever waits on it.
    m_adapter->UnInit();
    EXPECT_EQ(m_recorder->Named("SigUnInited").size(), 2u);
    EXPECT_EQ(CallsNamed("release").size(), 1u);
}

TEST_F(AgoraAdapterTest, QualityStatisticsAndDeviceEventsAreLogged) {
    InitAndJoin();
    const std::vector<std::pair<std::string, QString>> cases = {
        {"lastmile_quality 3", "QXINFO:AgoraWrapperImpl onLastmileQuality quality: 3"},
        {"device_state mic-9 1 2",
         "QXINFO:AgoraWrapperImpl onAudioDeviceStateChanged deviceId: mic-9, deviceType: 1, "
         "devicdState: 2"},
        {"rtc_stats", "QXINFO:AgoraWrapperImpl onRtcStats"},
        {"warning 1020 slow", "QXWARN:AgoraWrapperImpl onWarning warn:1020, msg:slow"},
    };
    for (const auto& [command, line] : cases) {
        SCOPED_TRACE(command);
        Control(command);
        // The event comes from another thread, so the line is awaited rather than checked at once.
        ASSERT_TRUE(WaitUntil([&] { return m_log->Count(line) == 1; }));
    }
    EXPECT_EQ(m_log->Count("QXINFO:AgoraWrapperImpl logRtcStat stat\n\tduration: "), 1);
    // The statistics are one message of several lines, and this matches a piece inside it.
    EXPECT_EQ(m_log->Count("\n\tuserCount: 1\n"), 1);
}

TEST_F(AgoraAdapterTest, DestroyingAJoinedAdapterReleasesTheEngineFirst) {
    SetStandin("AGORA_STANDIN_USERS", "21");
    InitAndJoin();
    // A volume report shows that events are flowing, so the adapter is destroyed while the channel
    // is active and not just after the join.
    ASSERT_TRUE(WaitForSignal("SigAudioVolumeIndication"));
    m_adapter.reset();
    // Frames and events stopped before the adapter went (the sanitizers see any late call).
    const auto calls = Calls();
    // Keeps the iterator four places before the end inside the list.
    ASSERT_GE(calls.size(), 4u);
    // The same order as in UnInit, though the test never calls it: the destructor alone has to end
    // the session.
    EXPECT_EQ(std::vector(calls.end() - 4, calls.end()),
              (std::vector{Call({"leaveChannel"}), Call({"release"}), Call({"releaseInterface", "1"}),
                           Call({"releaseInterface", "3"})}));
    // Delivers what was still queued when the adapter went; the recorder is still there to receive
    // it.
    QCoreApplication::processEvents();
}
