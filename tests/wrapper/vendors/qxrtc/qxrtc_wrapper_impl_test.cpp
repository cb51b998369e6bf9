// The in-house adapter's operations over the recording engine: what it calls, in which order, with
// which arguments, what it logs and which signals it emits.
#include <util/base.h>

#include <QVariantMap>
#include <ostream>
#include <string>
#include <vector>

#include "qxrtc_adapter_fixture.h"
#include "wrapper/shell/context_parameter.h"

using Calls = std::vector<std::string>;

namespace {

// Drives the adapter against a recording engine and compares the engine's calls, the logged lines
// and the emitted signals with exact expected values. After InitEngine the call list is empty, so
// a check of Calls() covers just what the test itself did; the tests of Init call Configure and
// Init themselves. The table-driven suites pair a case struct with a TEST_P, and the case's name
// becomes the suffix of the test's name. SettledSignals returns everything emitted since the start
// of the test, so a second round is checked by a higher index or by back().
struct AppIdCase {
    const char* name;
    const char* configured;  // "appId" of the configuration; null: the key is missing
    const char* context;     // "qx_rtc_sdk_app_id"
    const char* expected;    // the id given to initialize; null: no engine is made
    // GoogleTest finds PrintTo through argument-dependent lookup. Without it a failing case would
    // be shown as the raw bytes of the struct.
    friend void PrintTo(const AppIdCase& c, std::ostream* out) { *out << c.name; }
};

// A suite of its own is needed because GoogleTest does not let TEST_P share a suite with the
// TEST_F tests that use the plain fixture.
class QxrtcInitAppIdTest : public QxrtcAdapterTest, public ::testing::WithParamInterface<AppIdCase> {};

}  // namespace

// A configured id wins; a missing key and an empty text both fall back to the context's id. With
// configured null and context "ctx-app" the engine must get initialize(ctx-app).
TEST_P(QxrtcInitAppIdTest, TakesTheConfiguredIdThenTheContextsOne) {
    const AppIdCase& c = GetParam();
    // The unrelated key keeps the configuration filled, so the null cases test a missing "appId"
    // and not an empty configuration.
    QVariantMap values{{"bitRate", 64000}};
    if (c.configured != nullptr) {
        values["appId"] = c.configured;
    }
    Configure(values);
    // The context is reached through a shared instance, so each case sets it, even to the empty
    // text, and does not depend on an earlier value.
    ContextParameter::Instance().set_qx_rtc_sdk_app_id(c.context);
    m_adapter->Init();
    auto inited = SettledSignals("SigInited");
    ASSERT_EQ(inited.size(), 1u);
    if (c.expected == nullptr) {
        EXPECT_EQ(inited[0].args, QVariantList{false});
        // Without any id Init stops before the engine is touched: not even getVersion is recorded,
        // and no error line is logged, unlike the failures of a missing engine or of initialize.
        EXPECT_TRUE(m_engine.Calls().empty());
        EXPECT_TRUE(m_log->Entries().empty());
    } else {
        EXPECT_EQ(inited[0].args, QVariantList{true});
        // Init goes on to call other operations after initialize, so only the calls of that name
        // are compared.
        EXPECT_EQ(m_engine.CallsNamed("initialize"), Calls{"initialize(" + std::string(c.expected) + ")"});
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, QxrtcInitAppIdTest,
                         ::testing::Values(AppIdCase{"Configured", "cfg-app", "ctx-app", "cfg-app"},
                                           AppIdCase{"MissingUsesContext", nullptr, "ctx-app", "ctx-app"},
                                           AppIdCase{"EmptyUsesContext", "", "ctx-app", "ctx-app"},
                                           AppIdCase{"BothEmpty", nullptr, "", nullptr},
                                           AppIdCase{"BothEmptyKey", "", "", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// Settings made before there is an engine are only stored, and Init must replay them. The full
// call list is compared, so an added, lost or reordered call in Init fails here.
TEST_F(QxrtcAdapterTest, InitAppliesStoredDevicesVolumeIndicationObserverAndMute) {
    m_adapter->SetAudioDevice(1, "mic-guid", "Mic");
    m_adapter->SetAudioDevice(2, "spk-guid", "Speaker");
    m_adapter->MuteAudioDevice(1, true);
    EXPECT_TRUE(m_engine.Calls().empty());
    // The three calls above log lines of their own. Clearing the log leaves just what Init writes,
    // which the counts of 1 below depend on.
    m_log->Clear();
    Configure({{"appId", "app-1"}});

    m_adapter->Init();
    // The version is asked before initialize, and the stored devices and mute state are applied
    // only after initialize has succeeded.
    EXPECT_EQ(m_engine.Calls(), (Calls{"getVersion()", "initialize(app-1)", "setRecordingDevice(mic-guid)",
                                       "setPlayoutDevice(spk-guid)", "enabelAudioVolumeIndication(500,3)",
                                       "registerAudioFrameObserver(observer)", "muteLocalAudioStream(1)"}));
    // The adapter hands over itself twice: as event handler in the context of initialize, and as
    // frame observer in its own registration. Each cast picks the matching base, since the two
    // bases of one object can have different addresses.
    EXPECT_EQ(m_engine.Handler(), static_cast<qxrtc::IRtcEngineEventHandler*>(m_adapter.get()));
    EXPECT_EQ(m_engine.Observer(), static_cast<qxrtc::IAudioFrameObserver*>(m_adapter.get()));
    EXPECT_EQ(m_log->Count(LOG_INFO, "QXINFO:QxrtcWrapperImpl Init version: 9.8.7"), 1);
    EXPECT_EQ(m_log->Count(LOG_INFO, "QXINFO:QxrtcWrapperImpl InitAVDevices"), 1);
    EXPECT_EQ(m_log->Count(LOG_INFO, "QXINFO:QxrtcWrapperImpl SetupAudioDeviceMuteState type: 1, muted: 1"),
              1);
    auto inited = SettledSignals("SigInited");
    ASSERT_EQ(inited.size(), 1u);
    EXPECT_EQ(inited[0].args, QVariantList{true});

    // A second Init keeps the engine and only reports success.
    m_engine.ClearCalls();
    m_adapter->Init();
    EXPECT_TRUE(m_engine.Calls().empty());
    inited = SettledSignals("SigInited");
    ASSERT_EQ(inited.size(), 2u);
    EXPECT_EQ(inited[1].args, QVariantList{true});
}

TEST_F(QxrtcAdapterTest, MissingEngineFailsTheInit) {
    // Create now returns null, so Init gets past the check of the id and fails when it asks for
    // the engine. Unlike an empty id, this is logged as an error.
    RecordingRtcEngine::SetCurrent(nullptr);
    Configure({{"appId", "app-1"}});
    m_adapter->Init();
    EXPECT_EQ(m_log->Count(LOG_ERROR, "QXERR:QxrtcWrapperImpl Init createqxrtcRtcEngine failed"), 1);
    auto inited = SettledSignals("SigInited");
    ASSERT_EQ(inited.size(), 1u);
    EXPECT_EQ(inited[0].args, QVariantList{false});
    // Without an engine a join fails at once.
    m_adapter->JoinChannel("token", "room-1", "host", "42");
    auto joined = SettledSignals("SigJoinedChannel");
    ASSERT_EQ(joined.size(), 1u);
    // The failure carries the id exactly as the caller gave it, as text.
    EXPECT_EQ(joined[0].args, (QVariantList{false, "42"}));
}

TEST_F(QxrtcAdapterTest, FailedInitializeReleasesAndForgetsTheEngine) {
    // The result stays set for every later initialize until it is replaced, which is why it is put
    // back to 0 before the second Init.
    m_engine.SetResult("initialize", qxrtc::kResultInvalidArgument);
    Configure({{"appId", "app-1"}});
    m_adapter->Init();
    // A failed initialize must still be followed by release, and none of the later setup calls may
    // be made.
    EXPECT_EQ(m_engine.Calls(), (Calls{"getVersion()", "initialize(app-1)", "release()"}));
    EXPECT_EQ(m_log->Count(LOG_ERROR, "QXERR:QxrtcWrapperImpl Init initialize failed"), 1);
    auto inited = SettledSignals("SigInited");
    ASSERT_EQ(inited.size(), 1u);
    EXPECT_EQ(inited[0].args, QVariantList{false});

    // The engine is forgotten: nothing reaches it any more, and a later Init tries again.
    m_engine.ClearCalls();
    m_adapter->MuteAudioDevice(1, true);
    m_adapter->EnableAec(true);
    m_adapter->LeaveChannel();
    EXPECT_TRUE(m_engine.Calls().empty());
    // With no engine there is nobody to raise the leave event, so the adapter itself reports the
    // failure.
    EXPECT_EQ(SettledSignals("SigLeavedChannel")[0].args, QVariantList{false});
    m_engine.SetResult("initialize", 0);
    m_adapter->Init();
    // The calls were cleared after the first attempt, so the one initialize counted here belongs
    // to the retry.
    EXPECT_EQ(m_engine.CallsNamed("initialize").size(), 1u);
    // The failed report of the first Init is still at the front of the list; the retry's report is
    // the last one.
    EXPECT_EQ(SettledSignals("SigInited").back().args, QVariantList{true});
}

// UnInit ends the use of the engine but not the user's choices: the stored device id and mute
// state outlive it and reach the engine again at the next Init.
TEST_F(QxrtcAdapterTest, UnInitLeavesReleasesAndKeepsDevicesAndMuteStates) {
    m_adapter->SetAudioDevice(1, "mic-guid", "Mic");
    m_adapter->MuteAudioDevice(1, true);
    InitEngine();
    m_adapter->UnInit();
    // The channel must be left before release, because the recorder drops its handler on release
    // and could not raise the leave event afterwards.
    EXPECT_EQ(m_engine.Calls(), (Calls{"leaveChannel()", "release()"}));
    for (const char* line :
         {"QXINFO:QxrtcWrapperImpl UnInit", "QXINFO:QxrtcWrapperImpl UnInit cleanup qxrtcEngine",
          "QXINFO:QxrtcWrapperImpl uninitAVDevices"}) {
        EXPECT_EQ(m_log->Count(LOG_INFO, line), 1) << line;
    }
    // The signal is emitted once for each UnInit, whether or not there was an engine to release,
    // so the second call below raises the count to 2.
    EXPECT_EQ(SettledSignals("SigUnInited").size(), 1u);

    // An UnInit while uninitialised only logs and reports.
    m_engine.ClearCalls();
    m_adapter->UnInit();
    EXPECT_TRUE(m_engine.Calls().empty());
    EXPECT_EQ(SettledSignals("SigUnInited").size(), 2u);

    // The next Init applies what was stored before.
    m_adapter->Init();
    // UnInit kept the id, so Init sends it again without a new SetAudioDevice. If the stored id
    // were taken as already applied, the new session would miss its microphone.
    EXPECT_EQ(m_engine.CallsNamed("setRecordingDevice"), Calls{"setRecordingDevice(mic-guid)"});
    EXPECT_EQ(m_engine.CallsNamed("muteLocalAudioStream"), Calls{"muteLocalAudioStream(1)"});
}

namespace {

// One case for each device type that has an engine operation. The call and the label are kept
// apart because they differ for playout: the engine's operation is setPlayoutDevice while the log
// says setPlaybackDevice.
struct DeviceCase {
    const char* name;
    int type;
    const char* call;   // the engine operation for the type
    const char* label;  // its name in the result line
    friend void PrintTo(const DeviceCase& c, std::ostream* out) { *out << c.name; }
};

class QxrtcDeviceTest : public QxrtcAdapterTest, public ::testing::WithParamInterface<DeviceCase> {};

}  // namespace

// The id is compared with the stored one before the engine is called. Both requests are logged,
// but the second one stops there, so the engine sees a single call.
TEST_P(QxrtcDeviceTest, SameIdTwiceCallsTheEngineOnce) {
    const DeviceCase& c = GetParam();
    InitEngine();
    // The first call is made to fail on purpose: the repeat is skipped all the same, which shows
    // that the id is stored whatever the engine answers.
    m_engine.SetResult(c.call, qxrtc::kResultFailed);
    m_adapter->SetAudioDevice(c.type, "guid-1", "Device 1");
    m_adapter->SetAudioDevice(c.type, "guid-1", "Device 1");
    EXPECT_EQ(m_engine.Calls(), Calls{std::string(c.call) + "(guid-1)"});
    EXPECT_EQ(m_log->Count(
                  LOG_INFO,
                  QString("QXINFO:QxrtcWrapperImpl SetAudioDevice type: %1, device_id: guid-1").arg(c.type)),
              2);
    // A device the engine does not find is logged with its result and stays stored.
    EXPECT_EQ(
        m_log->Count(LOG_INFO, QString("QXINFO:QxrtcWrapperImpl SetAudioDevice %1 result: -1, success: 0, "
                                       "device_id: guid-1")
                                   .arg(c.label)),
        1);
    m_engine.SetResult(c.call, 0);
    m_adapter->SetAudioDevice(c.type, "guid-2", "Device 2");
    EXPECT_EQ(m_engine.Calls().back(), std::string(c.call) + "(guid-2)");
    // The success flag is derived from the result: 0 gives success 1, and the -1 above gave
    // success 0.
    EXPECT_EQ(
        m_log->Count(LOG_INFO, QString("QXINFO:QxrtcWrapperImpl SetAudioDevice %1 result: 0, success: 1, "
                                       "device_id: guid-2")
                                   .arg(c.label)),
        1);
}

// Both "disabled" and the empty id are ignored: neither reaches the engine and neither replaces
// the stored id.
TEST_P(QxrtcDeviceTest, DisabledChangesNothing) {
    const DeviceCase& c = GetParam();
    InitEngine();
    m_adapter->SetAudioDevice(c.type, "guid-1", "Device 1");
    m_adapter->SetAudioDevice(c.type, "disabled", "Off");
    m_adapter->SetAudioDevice(c.type, "", "Nothing");
    EXPECT_EQ(m_engine.Calls(), Calls{std::string(c.call) + "(guid-1)"});
    EXPECT_EQ(
        m_log->Count(
            LOG_INFO,
            QString("QXINFO:QxrtcWrapperImpl SetAudioDevice type: %1, device_id: disabled").arg(c.type)),
        1);
    // Three requests were made but two lines are found, for "guid-1" and "disabled". The empty id
    // returns before anything is logged.
    EXPECT_EQ(m_log->Count("SetAudioDevice type:"), 2);
    // "guid-1" is still the stored id: setting it again calls nothing.
    m_adapter->SetAudioDevice(c.type, "guid-1", "Device 1");
    EXPECT_EQ(m_engine.Calls().size(), 1u);
}

// The id "default" is passed to the engine as it stands, with one extra line that gives the
// device's direction and name. Comparing the lines by index also fixes their order: request,
// default device, result.
TEST_P(QxrtcDeviceTest, DefaultLogsTheDefaultDeviceLineThenAppliesDefault) {
    const DeviceCase& c = GetParam();
    InitEngine();
    m_engine.SetResult(c.call, qxrtc::kResultFailed);
    m_adapter->SetAudioDevice(c.type, "default", "System default");
    EXPECT_EQ(m_engine.Calls(), Calls{std::string(c.call) + "(default)"});
    const auto lines = m_log->Entries();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text,
              QString("QXINFO:QxrtcWrapperImpl SetAudioDevice type: %1, device_id: default").arg(c.type));
    // The flag isinput is 1 for type 1, the recording device, and 0 for type 2, the playout
    // device.
    EXPECT_EQ(lines[1].text,
              QString("QXINFO:QxrtcWrapperImpl GetDefaultAudioDeviceInfo isinput: %1, name: System "
                      "default, id: default")
                  .arg(c.type == 1 ? 1 : 0));
    EXPECT_EQ(lines[2].text,
              QString("QXINFO:QxrtcWrapperImpl SetAudioDevice %1 result: -1, success: 0, device_id: default")
                  .arg(c.label));
}

// SetVacAudioDevice stores its id for the same engine operation as SetAudioDevice does, so Init
// applies it in the same way.
TEST_P(QxrtcDeviceTest, IdStoredWithoutEngineIsAppliedAtInit) {
    const DeviceCase& c = GetParam();
    m_adapter->SetVacAudioDevice(c.type, "guid-9", "Device 9");
    EXPECT_EQ(
        m_log->Count(
            LOG_INFO,
            QString("QXINFO:QxrtcWrapperImpl SetVacAudioDevice type: %1, device_id: guid-9").arg(c.type)),
        1);
    // A result line is written only after an engine call. None here means that the id was stored
    // without a try at applying it.
    EXPECT_EQ(m_log->Count("result:"), 0);
    Configure({{"appId", "app-1"}});
    m_adapter->Init();
    EXPECT_EQ(m_engine.CallsNamed(c.call), Calls{std::string(c.call) + "(guid-9)"});
}

INSTANTIATE_TEST_SUITE_P(Types, QxrtcDeviceTest,
                         ::testing::Values(DeviceCase{"Recording", 1, "setRecordingDevice",
                                                      "setRecordingDevice"},
                                           DeviceCase{"Playout", 2, "setPlayoutDevice", "setPlaybackDevice"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Just types 1 and 2 map to an engine operation, for the ordinary and the Vac setter alike. The
// types here are neither, so both must return without a call.
TEST_F(QxrtcAdapterTest, OtherDeviceTypesReachNoEngineOperation) {
    InitEngine();
    m_adapter->SetAudioDevice(3, "music", "Music");
    m_adapter->SetAudioDevice(7, "other", "Other");
    m_adapter->SetVacAudioDevice(4, "other", "Other");
    EXPECT_TRUE(m_engine.Calls().empty());
}

namespace {

// The signal's arguments are, in order: true for recording or false for playback, the asked mute
// state, and whether it succeeded. Thus {true, false, true} means that the recording was unmuted
// with success.
struct MuteCase {
    const char* name;
    int type;
    bool muted;
    bool withEngine;
    int engineResult;
    const char* call;  // null: no engine call
    int signalCount;   // SigMuteAudioDeviceResult count
    QVariantList args;
    int loggedResult;
    friend void PrintTo(const MuteCase& c, std::ostream* out) { *out << c.name; }
};

class QxrtcMuteTest : public QxrtcAdapterTest, public ::testing::WithParamInterface<MuteCase> {};

}  // namespace

TEST_P(QxrtcMuteTest, CallsTheEngineAndReports) {
    const MuteCase& c = GetParam();
    if (c.withEngine) {
        InitEngine();
    }
    // Both operations get the same result, so a case does not have to say which one its type leads
    // to.
    m_engine.SetResult("muteLocalAudioStream", c.engineResult);
    m_engine.SetResult("muteAllRemoteAudioStreams", c.engineResult);
    m_adapter->MuteAudioDevice(c.type, c.muted);
    EXPECT_EQ(m_engine.Calls(), c.call != nullptr ? Calls{c.call} : Calls{});
    auto results = SettledSignals("SigMuteAudioDeviceResult");
    // The count is asserted before the first element is read, since the music cases expect an
    // empty list.
    ASSERT_EQ(results.size(), static_cast<size_t>(c.signalCount));
    if (c.signalCount > 0) {
        EXPECT_EQ(results[0].args, c.args);
    }
    const int muted = c.muted ? 1 : 0;
    // The result line checked next begins with this same text. A count of 1 therefore holds only
    // because Count with a level compares whole lines, while Count with a text alone finds a part.
    EXPECT_EQ(
        m_log->Count(
            LOG_INFO,
            QString("QXINFO:QxrtcWrapperImpl MuteAudioDevice type: %1, muted: %2").arg(c.type).arg(muted)),
        1);
    EXPECT_EQ(m_log->Count(LOG_INFO,
                           QString("QXINFO:QxrtcWrapperImpl MuteAudioDevice type: %1, muted: %2, result: %3")
                               .arg(c.type)
                               .arg(muted)
                               .arg(c.loggedResult)),
              1);
}

// Without an engine, types 1 and 2 count as success with result 0, because the state is kept for
// later. A refusal is passed on: with -18 the signal ends in false and the line ends in "result:
// -18". Type 3 has no operation, so it emits nothing and logs -1, with or without an engine.
INSTANTIATE_TEST_SUITE_P(
    Cases, QxrtcMuteTest,
    ::testing::Values(
        MuteCase{"RecordingWithoutEngine", 1, true, false, 0, nullptr, 1, {true, true, true}, 0},
        MuteCase{"PlaybackWithoutEngine", 2, true, false, 0, nullptr, 1, {false, true, true}, 0},
        MuteCase{"Recording", 1, true, true, 0, "muteLocalAudioStream(1)", 1, {true, true, true}, 0},
        MuteCase{"RecordingOff", 1, false, true, 0, "muteLocalAudioStream(0)", 1, {true, false, true}, 0},
        MuteCase{"Playback", 2, true, true, 0, "muteAllRemoteAudioStreams(1)", 1, {false, true, true}, 0},
        MuteCase{
            "RecordingRefused", 1, true, true, -18, "muteLocalAudioStream(1)", 1, {true, true, false}, -18},
        MuteCase{"PlaybackRefused",
                 2,
                 false,
                 true,
                 -19,
                 "muteAllRemoteAudioStreams(0)",
                 1,
                 {false, false, false},
                 -19},
        MuteCase{"MusicType", 3, true, true, 0, nullptr, 0, {}, -1},
        MuteCase{"MusicTypeWithoutEngine", 3, true, false, 0, nullptr, 0, {}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// A mute asked for too early is reported as done at once, and the engine learns of the recording's
// state at Init. The playback's state is treated differently, as the last check shows.
TEST_F(QxrtcAdapterTest, MuteBeforeInitIsAppliedByInit) {
    m_adapter->MuteAudioDevice(1, true);
    auto results = SettledSignals("SigMuteAudioDeviceResult");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].args, (QVariantList{true, true, true}));
    Configure({{"appId", "app-1"}});
    m_adapter->Init();
    EXPECT_EQ(m_engine.CallsNamed("muteLocalAudioStream"), Calls{"muteLocalAudioStream(1)"});
    // The playback's state is not applied by Init.
    EXPECT_TRUE(m_engine.CallsNamed("muteAllRemoteAudioStreams").empty());
}

namespace {

// Here uid is the text given to JoinChannel, and numeric is the number the engine must receive,
// written in decimal as the recorder writes it.
struct UidCase {
    const char* name;
    const char* uid;
    const char* numeric;
    friend void PrintTo(const UidCase& c, std::ostream* out) { *out << c.name; }
};

class QxrtcJoinUidTest : public QxrtcAdapterTest, public ::testing::WithParamInterface<UidCase> {};

}  // namespace

// An id that is not wholly a decimal number of 64 bits does not stop the join: the engine is asked
// to join with 0 instead.
TEST_P(QxrtcJoinUidTest, JoinsWithTheDecimalIdOrZero) {
    const UidCase& c = GetParam();
    InitEngine();
    m_adapter->MuteAudioDevice(1, true);
    // Drops the call that MuteAudioDevice has just made, so the mute seen below can come only from
    // JoinChannel.
    m_engine.ClearCalls();
    m_adapter->JoinChannel("token", "room-1", "host", c.uid);
    // The stored mute state is sent again before joinChannel, so it is already in force when the
    // engine enters the channel.
    EXPECT_EQ(m_engine.Calls(), (Calls{"setAudioProfile(3)", "muteLocalAudioStream(1)",
                                       "joinChannel(room-1," + std::string(c.numeric) + ")"}));
    // The log keeps the id as the caller wrote it, even where 0 goes to the engine: "abc" is
    // logged as "abc".
    EXPECT_EQ(
        m_log->Count(LOG_INFO, QString("QXINFO:QxrtcWrapperImpl::JoinChannel channelId: room-1, uid: %1")
                                   .arg(QString::fromUtf8(c.uid))),
        1);
    EXPECT_EQ(m_log->Count(LOG_INFO, "QXINFO:QxrtcWrapperImpl joinChannel: 0"), 1);
    // An accepted join reports nothing until the engine confirms it.
    EXPECT_TRUE(SettledSignals("SigJoinedChannel").empty());
}

// The largest value is 2^64 - 1 and still passes; one more does not fit and gives 0. A sign, a
// leading space or trailing letters also give 0, although C's strtoull would accept " 7" and read
// 12 from "12a".
INSTANTIATE_TEST_SUITE_P(Uids, QxrtcJoinUidTest,
                         ::testing::Values(UidCase{"Decimal", "12345", "12345"},
                                           UidCase{"Largest", "18446744073709551615", "18446744073709551615"},
                                           UidCase{"TooLarge", "18446744073709551616", "0"},
                                           UidCase{"Letters", "abc", "0"}, UidCase{"Trailing", "12a", "0"},
                                           UidCase{"Negative", "-5", "0"}, UidCase{"Spaced", " 7", "0"},
                                           UidCase{"Empty", "", "0"}),
                         [](const auto& info) { return std::string(info.param.name); });

// No event follows a refused join, so the adapter must report the failure itself, or the caller
// would wait without end. The id comes back as the text "77".
TEST_F(QxrtcAdapterTest, RefusedJoinReportsFailureWithTheAskedId) {
    InitEngine();
    m_engine.SetResult("joinChannel", qxrtc::kResultFailed);
    m_adapter->JoinChannel("token", "room-1", "host", "77");
    EXPECT_EQ(m_log->Count(LOG_INFO, "QXINFO:QxrtcWrapperImpl joinChannel: -1"), 1);
    auto joined = SettledSignals("SigJoinedChannel");
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].args, (QVariantList{false, "77"}));
}

// On success the recorder raises onLeaveChannel inside leaveChannel, and the adapter's signal
// comes from that event. A single signal shows that the adapter does not report the success a
// second time after the call returns.
TEST_F(QxrtcAdapterTest, LeaveIsReportedByTheEnginesEventOrAsFailure) {
    InitEngine();
    m_adapter->LeaveChannel();
    EXPECT_EQ(m_engine.Calls(), Calls{"leaveChannel()"});
    EXPECT_EQ(m_log->Count(LOG_INFO, "QXINFO:QxrtcWrapperImpl leaveChannel: 0"), 1);
    EXPECT_EQ(m_log->Count(LOG_INFO, "QXINFO:QxrtcWrapperImpl onLeaveChannel"), 1);
    auto left = SettledSignals("SigLeavedChannel");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].args, QVariantList{true});

    // A failed leave raises no event, so this time the adapter emits the signal itself, with
    // false.
    m_engine.SetResult("leaveChannel", qxrtc::kResultFailed);
    m_adapter->LeaveChannel();
    EXPECT_EQ(m_log->Count(LOG_INFO, "QXINFO:QxrtcWrapperImpl leaveChannel: -1"), 1);
    left = SettledSignals("SigLeavedChannel");
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[1].args, QVariantList{false});
}

namespace {

// The aec flag selects the operation under test, EnableAec when true and EnableNs when false;
// enabled is the value passed to it.
struct ProcessingCase {
    const char* name;
    bool aec;
    bool enabled;
    const char* parameters;
    const char* flagLine;
    const char* resultLine;
    friend void PrintTo(const ProcessingCase& c, std::ostream* out) { *out << c.name; }
};

class QxrtcProcessingTest : public QxrtcAdapterTest, public ::testing::WithParamInterface<ProcessingCase> {};

}  // namespace

TEST_P(QxrtcProcessingTest, SendsExactlyTheParameterText) {
    const ProcessingCase& c = GetParam();
    InitEngine();
    // With a result other than 0, the second line can show "ret: -4" only if the adapter logs what
    // the engine answered.
    m_engine.SetResult("setParameters", qxrtc::kResultInvalidArgument);
    c.aec ? m_adapter->EnableAec(c.enabled) : m_adapter->EnableNs(c.enabled);
    EXPECT_EQ(m_engine.Calls(), Calls{std::string("setParameters(") + c.parameters + ")"});
    // The flag is logged before the engine call and the result after it, so the order of the two
    // lines matters as well.
    const auto lines = m_log->Entries();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, c.flagLine);
    EXPECT_EQ(lines[1].text, c.resultLine);
}

// The parameter text is compared character by character. A space after the colon would be the same
// JSON but would fail here.
INSTANTIATE_TEST_SUITE_P(
    Cases, QxrtcProcessingTest,
    ::testing::Values(ProcessingCase{"AecOn", true, true, R"({"apm.aec":true})",
                                     "QXINFO:qxrtcWrapperImpl EnableAec: true",
                                     "QXINFO:qxrtcWrapperImpl EnableAec setParameters ret: -4"},
                      ProcessingCase{"AecOff", true, false, R"({"apm.aec":false})",
                                     "QXINFO:qxrtcWrapperImpl EnableAec: false",
                                     "QXINFO:qxrtcWrapperImpl EnableAec setParameters ret: -4"},
                      ProcessingCase{"NsOn", false, true, R"({"apm.ns":true})",
                                     "QXINFO:qxrtcWrapperImpl EnableNs: true",
                                     "QXINFO:qxrtcWrapperImpl EnableNs setParameters ret: -4"},
                      ProcessingCase{"NsOff", false, false, R"({"apm.ns":false})",
                                     "QXINFO:qxrtcWrapperImpl EnableNs: false",
                                     "QXINFO:qxrtcWrapperImpl EnableNs setParameters ret: -4"}),
    [](const auto& info) { return std::string(info.param.name); });

// The request is logged even without an engine. The line with the result must be missing, since
// there was no call to take a result from.
TEST_F(QxrtcAdapterTest, ProcessingWithoutEngineOnlyLogs) {
    m_adapter->EnableAec(true);
    m_adapter->EnableNs(false);
    EXPECT_TRUE(m_engine.Calls().empty());
    EXPECT_EQ(m_log->Count(LOG_INFO, "QXINFO:qxrtcWrapperImpl EnableAec: true"), 1);
    EXPECT_EQ(m_log->Count(LOG_INFO, "QXINFO:qxrtcWrapperImpl EnableNs: false"), 1);
    EXPECT_EQ(m_log->Count("setParameters"), 0);
}

// The adapter accepts a role and a new token but passes neither to the engine, and taking a token
// must not make it ask for another one.
TEST_F(QxrtcAdapterTest, RoleAndTokenReachNoEngineOperation) {
    InitEngine();
    m_adapter->SetUserRole(2);
    m_adapter->SetNewToken("new-token");
    EXPECT_TRUE(m_engine.Calls().empty());
    EXPECT_TRUE(SettledSignals("SigRequestToken").empty());
}
