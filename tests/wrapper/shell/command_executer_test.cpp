// CommandExecuter in process: which messages are acted on, the ContextParameter record, every
// outgoing message's shape (driven by the orchestrator's own signals) and the heartbeat counter.
#include "wrapper/shell/command_executer.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <functional>
#include <memory>
#include <ostream>

#include "line_config_stub.h"
#include "obs_log_capture.h"
#include "recording_line_adapter.h"
#include "wrapper/line/tandrel_impl.h"
#include "wrapper/shell/context_parameter.h"
#include "wrapper/vendors/i_line_manufacturer_impl.h"

namespace {

class CommandExecuterTest : public ::testing::Test {
protected:
    void SetUp() override {
        QObject::connect(&m_executer, &CommandExecuter::SendCommand,
                         [this](const QByteArray& buffer) { m_sent << buffer; });
    }
    // Parsing the buffer lets the tests compare JSON objects, so key order and white space in the
    // sent bytes do not matter.
    QJsonObject SentObject(int index) const { return QJsonDocument::fromJson(m_sent.at(index)).object(); }

    // Members are built in this order and destroyed in reverse, so the log capture exists before
    // the executer is constructed and until after it is destroyed.
    ObsLogCapture m_log;
    CommandExecuter m_executer{nullptr};
    QList<QByteArray> m_sent;
};

// `emitSignal` gets the executer's own orchestrator and emits one of its signals directly, so a
// row needs no adapter, no join and no configuration service.
struct OutgoingCase {
    const char* label;
    std::function<void(TandrelImpl*)> emitSignal;
    const char* expected;
};

void PrintTo(const OutgoingCase& c, std::ostream* os) { *os << c.label; }

// Most signals have two rows with different values, so a constant in the message would fail one of
// them. User ids travel as strings: 4294967296 + 5 must arrive as "4294967301", which 32 bits
// cannot hold. A volume report whose user id is not a decimal number goes out with "0".
const OutgoingCase kOutgoing[] = {
    {"Joined", [](TandrelImpl* impl) { emit impl->SigJoinedChannel(true, "10086"); },
     R"({"protocol_name":"JOIN_CHANNEL","is_request":false,"is_call_for_restore_state":false,
         "parameters":{"success":true,"user_id":"10086"}})"},
    {"JoinFailed", [](TandrelImpl* impl) { emit impl->SigJoinedChannel(false, ""); },
     R"({"protocol_name":"JOIN_CHANNEL","is_request":false,"is_call_for_restore_state":false,
         "parameters":{"success":false,"user_id":""}})"},
    {"Left", [](TandrelImpl* impl) { emit impl->SigLeavedChannel(true); },
     R"({"protocol_name":"LEAVE_CHANNEL","is_request":false,"is_call_for_restore_state":false,
         "parameters":{"success":true}})"},
    {"TokenExpired", [](TandrelImpl* impl) { emit impl->SigRequestToken("old-token"); },
     R"({"protocol_name":"TOKEN_EXPIRED_REQUEST","is_request":true,"is_call_for_restore_state":false,
         "parameters":{"token":"old-token"}})"},
    {"LeaveFailed", [](TandrelImpl* impl) { emit impl->SigLeavedChannel(false); },
     R"({"protocol_name":"LEAVE_CHANNEL","is_request":false,"is_call_for_restore_state":false,
         "parameters":{"success":false}})"},
    {"OtherTokenExpired", [](TandrelImpl* impl) { emit impl->SigRequestToken("second"); },
     R"({"protocol_name":"TOKEN_EXPIRED_REQUEST","is_request":true,"is_call_for_restore_state":false,
         "parameters":{"token":"second"}})"},
    {"MuteResult", [](TandrelImpl* impl) { emit impl->SigMuteAudioDeviceResult(true, false, true); },
     R"({"protocol_name":"SET_AUDIO_DEVICE_MUTE","is_request":false,"is_call_for_restore_state":false,
         "parameters":{"is_record":true,"is_muted":false,"success":true}})"},
    {"OtherMuteResult", [](TandrelImpl* impl) { emit impl->SigMuteAudioDeviceResult(false, true, false); },
     R"({"protocol_name":"SET_AUDIO_DEVICE_MUTE","is_request":false,"is_call_for_restore_state":false,
         "parameters":{"is_record":false,"is_muted":true,"success":false}})"},
    {"UserArrive", [](TandrelImpl* impl) { emit impl->SigUserArrive(4294967296LL + 5); },
     R"({"protocol_name":"LINE_USERLIST_CHANGE","is_request":true,"is_call_for_restore_state":false,
         "parameters":{"user_id":"4294967301","is_user_arrive":true}})"},
    {"UserLeave", [](TandrelImpl* impl) { emit impl->SigUserLeave(7); },
     R"({"protocol_name":"LINE_USERLIST_CHANGE","is_request":true,"is_call_for_restore_state":false,
         "parameters":{"user_id":"7","is_user_arrive":false}})"},
    {"Volume", [](TandrelImpl* impl) { emit impl->SigAudioVolumeIndication("12345678901", 200); },
     R"({"protocol_name":"AUDIO_VOLUME_INDICATION","is_request":true,"is_call_for_restore_state":false,
         "parameters":{"user_id":"12345678901","volume":200}})"},
    {"VolumeNonDecimalUser", [](TandrelImpl* impl) { emit impl->SigAudioVolumeIndication("guest-3", 9); },
     R"({"protocol_name":"AUDIO_VOLUME_INDICATION","is_request":true,"is_call_for_restore_state":false,
         "parameters":{"user_id":"0","volume":9}})"},
};

class OutgoingTest : public CommandExecuterTest, public ::testing::WithParamInterface<OutgoingCase> {};

TEST_P(OutgoingTest, OrchestratorSignalGoesOutAsOneMessage) {
    GetParam().emitSignal(m_executer.Orchestrator());
    // The message is expected as soon as the emit returns, without an event loop, and there must
    // be exactly one; the check is fatal because the next line reads element 0.
    ASSERT_EQ(m_sent.size(), 1);
    EXPECT_EQ(SentObject(0), QJsonDocument::fromJson(GetParam().expected).object());
}

INSTANTIATE_TEST_SUITE_P(EverySlot, OutgoingTest, ::testing::ValuesIn(kOutgoing),
                         [](const auto& info) { return std::string(info.param.label); });

// `result` is what Execute returns and is separate from `handlerLine`: the heartbeat row returns
// true without any call on the orchestrator.
struct ExecuteCase {
    const char* label;
    const char* payload;
    bool result;
    const char* handlerLine;  // the orchestrator's line proving the call, or null for none
};

void PrintTo(const ExecuteCase& c, std::ostream* os) { *os << c.label; }

// ENABLE_DENOISE is read from the key "enable_aec", not from "enable_ns": with the latter the
// message is still accepted, but the value arrives as false. The types that the executer itself
// sends out, such as TOKEN_EXPIRED_REQUEST, are refused when they come in, and USER_ROLE without
// parameters is refused before the orchestrator is called.
const ExecuteCase kExecute[] = {
    {"Leave", R"({"protocol_name":"LEAVE_CHANNEL"})", true, "QXINFO:TandrelImpl::LeaveChannel"},
    {"Role", R"({"protocol_name":"USER_ROLE","parameters":{"role":1}})", true,
     "QXINFO:TandrelImpl::SetUserRole"},
    {"RoleWithoutParameters", R"({"protocol_name":"USER_ROLE"})", false, nullptr},
    {"Token", R"({"protocol_name":"SET_NEW_TOKEN","is_request":false,"parameters":{"token":"t"}})", true,
     "QXINFO:TandrelImpl::SetNewToken"},
    {"Device",
     R"({"protocol_name":"SET_DEVICE_ID","parameters":{"type":1,"device_id":"d","device_name":"n"}})", true,
     "QXINFO:TandrelImpl::SetAudioDevice use_vac: 0"},
    {"Mute", R"({"protocol_name":"SET_AUDIO_DEVICE_MUTE","parameters":{"type":2,"mute":true}})", true,
     "QXINFO:TandrelImpl::MuteAudioDevice"},
    {"Aec", R"({"protocol_name":"ENABLE_AEC","parameters":{"enable_aec":true}})", true,
     "QXINFO:TandrelImpl:EnableAec: true"},
    {"Denoise", R"({"protocol_name":"ENABLE_DENOISE","parameters":{"enable_aec":true}})", true,
     "QXINFO:TandrelImpl:EnableNs: true"},
    {"DenoiseOtherKey", R"({"protocol_name":"ENABLE_DENOISE","parameters":{"enable_ns":true}})", true,
     "QXINFO:TandrelImpl:EnableNs: false"},
    {"HeartBeatResult", R"({"protocol_name":"HEART_BEAT","is_request":false})", true, nullptr},
    {"TokenExpiredFromStudio", R"({"protocol_name":"TOKEN_EXPIRED_REQUEST","parameters":{"token":"x"}})",
     false, nullptr},
    {"UserListFromStudio", R"({"protocol_name":"LINE_USERLIST_CHANGE","parameters":{}})", false, nullptr},
    {"VolumeFromStudio", R"({"protocol_name":"AUDIO_VOLUME_INDICATION","parameters":{}})", false, nullptr},
    {"ContextNotRequest", R"({"protocol_name":"SEND_CONTEXT_PARAMETER","is_request":false,"parameters":{}})",
     false, nullptr},
};

class ExecuteTest : public CommandExecuterTest, public ::testing::WithParamInterface<ExecuteCase> {};

TEST_P(ExecuteTest, ActsOnTheOrchestratorAndLogsTheType) {
    const QByteArray payload = GetParam().payload;
    EXPECT_EQ(m_executer.Execute(payload), GetParam().result);
    const QString name = QJsonDocument::fromJson(payload).object().value("protocol_name").toString();
    // The type line is expected in refused rows too: it is logged for a message with a known name,
    // whether or not the message is then acted on.
    EXPECT_EQ(m_log.Count("CommandExecuter::Execute: protocol_type: " + name), 1);
    if (GetParam().handlerLine != nullptr) {
        EXPECT_EQ(m_log.Count(GetParam().handlerLine), 1) << m_log.Lines().join('\n').toStdString();
    } else {
        // No line may mention the orchestrator at all, which also covers handlers other than the
        // one a wrongly routed message would be expected to reach.
        EXPECT_EQ(m_log.Count("TandrelImpl"), 0) << m_log.Lines().join('\n').toStdString();
    }
    // Incoming messages get no direct reply. What goes out is driven by the orchestrator's signals
    // and the heartbeat, and neither occurs here.
    EXPECT_TRUE(m_sent.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Messages, ExecuteTest, ::testing::ValuesIn(kExecute),
                         [](const auto& info) { return std::string(info.param.label); });

// Names are matched with their case, so "heart_beat" is as unknown as "NONE_NAME". The last row
// carries a valid name and is still dropped whole, because the duplicate key is found before the
// message is looked at.
TEST_F(CommandExecuterTest, InvalidMessagesAreDroppedWithAWarningThatSaysWhy) {
    struct Case {
        const char* payload;
        const char* why;
    } cases[] = {
        {"", "dropped 0 bytes: "},
        {"not json", "dropped 8 bytes: "},
        {"[]", "not a JSON object"},
        {"{}", "an empty object"},
        {R"({"protocol_name":"NONE_NAME"})", "no known \"protocol_name\""},
        {R"({"protocol_name":"heart_beat"})", "no known \"protocol_name\""},
        {R"({"is_request":true})", "no \"protocol_name\""},
        {R"({"protocol_name":"HEART_BEAT","x":[1],"x":{}})", "duplicate key"},
    };
    for (const Case& c : cases) {
        // The counts below are for one payload, so the lines of the earlier ones have to go first.
        m_log.Clear();
        EXPECT_FALSE(m_executer.Execute(c.payload)) << c.payload;
        EXPECT_EQ(m_log.Count("QXWARN:CommandExecuter::Execute: dropped "), 1) << c.payload;
        EXPECT_EQ(m_log.Count(c.why), 1) << c.payload;
        // A dropped message must not reach the type line; that separates it from a known message
        // that is refused later.
        EXPECT_EQ(m_log.Count("CommandExecuter::Execute: protocol_type"), 0) << c.payload;
    }
}

TEST_F(CommandExecuterTest, ContextParameterReplacesEveryField) {
    // The record is shared by the whole process. The test writes to it through the executer and
    // reads it here, and has to put back an empty one at the end so that later tests do not see
    // its values.
    ContextParameter& context = ContextParameter::Instance();
    ASSERT_TRUE(m_executer.Execute(R"({"protocol_name":"SEND_CONTEXT_PARAMETER","is_request":true,
        "parameters":{"host":"http://127.0.0.1:9/config","json_key_of_data":"data","token_value":"secret",
                      "agora_app_id":[97,98,355]}})"));
    EXPECT_EQ(context.host(), "http://127.0.0.1:9/config");
    EXPECT_EQ(context.json_key_of_data(), "data");
    // The id arrives as an array of numbers and each is reduced to one byte: 97 and 98 are "a" and
    // "b", and 355 - 256 = 99 is "c".
    EXPECT_EQ(context.agora_app_id(), QByteArray("abc"));

    // Not a request: dropped, the record stays.
    EXPECT_FALSE(
        m_executer.Execute(R"({"protocol_name":"SEND_CONTEXT_PARAMETER","parameters":{"host":"h"}})"));
    // A message without "is_request" counts as no request, so its host "h" must not have been
    // stored.
    EXPECT_EQ(context.host(), "http://127.0.0.1:9/config");

    // A later message without "json_key_of_data" clears the stored key.
    ASSERT_TRUE(m_executer.Execute(
        R"({"protocol_name":"SEND_CONTEXT_PARAMETER","is_request":true,"parameters":{"host":"h2"}})"));
    EXPECT_EQ(context.host(), "h2");
    // The record is replaced as a whole, not merged: fields that the second message leaves out
    // become empty instead of keeping "data", "secret" and "abc".
    EXPECT_TRUE(context.json_key_of_data().isEmpty());
    EXPECT_TRUE(context.token_value().isEmpty());
    EXPECT_TRUE(context.agora_app_id().isEmpty());
    context.Replace(ContextParameter());
}

// Every argument from the studio reaches the vendor as it was sent: each is checked with two values,
// so that a constant in between fails. The orchestrator gets a recording adapter from a stand-in
// configuration service; the first join of each case brings it.
struct ForwardCase {
    const char* label;
    QList<QByteArray> payloads;  // sent in order after the first join
    QStringList calls;           // what the adapter must have received, in this order
};

void PrintTo(const ForwardCase& c, std::ostream* os) { *os << c.label; }

// `parameters` is pasted in as it stands, so it must be complete JSON text. Msg("USER_ROLE",
// R"({"role":2})") gives {"protocol_name":"USER_ROLE","parameters":{"role":2}}, without an
// "is_request" key, which these commands do not need.
QByteArray Msg(const char* name, const char* parameters) {
    return QByteArray(R"({"protocol_name":")") + name + R"(","parameters":)" + parameters + "}";
}

// In the two device rows the device is sent once when it is chosen and again when the next join
// replays it. The first join used no cable, so the first call is SetAudioDevice in both;
// "is_use_vac" of the second join then selects SetVacAudioDevice or SetAudioDevice for the replay.
const ForwardCase kForwarded[] = {
    {"RoleTwo", {Msg("USER_ROLE", R"({"role":2})")}, {"SetUserRole(2)"}},
    {"RoleFive", {Msg("USER_ROLE", R"({"role":5})")}, {"SetUserRole(5)"}},
    {"TokenA", {Msg("SET_NEW_TOKEN", R"({"token":"tok-a"})")}, {"SetNewToken(tok-a)"}},
    {"TokenB", {Msg("SET_NEW_TOKEN", R"({"token":"tok-b"})")}, {"SetNewToken(tok-b)"}},
    {"MuteRecording",
     {Msg("SET_AUDIO_DEVICE_MUTE", R"({"type":1,"mute":true})")},
     {"MuteAudioDevice(1,true)"}},
    {"UnmutePlayback",
     {Msg("SET_AUDIO_DEVICE_MUTE", R"({"type":2,"mute":true})"),
      Msg("SET_AUDIO_DEVICE_MUTE", R"({"type":2,"mute":false})")},
     {"MuteAudioDevice(2,true)", "MuteAudioDevice(2,false)"}},
    {"AecOnThenOff",
     {Msg("ENABLE_AEC", R"({"enable_aec":true})"), Msg("ENABLE_AEC", R"({"enable_aec":false})")},
     {"EnableAec(true)", "EnableAec(false)"}},
    {"NsOnThenOff",
     {Msg("ENABLE_DENOISE", R"({"enable_aec":true})"), Msg("ENABLE_DENOISE", R"({"enable_aec":false})")},
     {"EnableNs(true)", "EnableNs(false)"}},
    {"RecordingDevice",
     {Msg("SET_DEVICE_ID", R"({"type":1,"device_id":"mic-1","device_name":"Mic One"})")},
     {"SetAudioDevice(1,mic-1,Mic One)"}},
    {"PlaybackDevice",
     {Msg("SET_DEVICE_ID", R"({"type":2,"device_id":"spk-2","device_name":"Speaker Two"})")},
     {"SetAudioDevice(2,spk-2,Speaker Two)"}},
    {"OtherJoin",
     {Msg("JOIN_CHANNEL", R"({"token":"tk2","channel_id":"room-2","user_name":"bob","user_id":"77"})")},
     {"LeaveChannel", "JoinChannel(tk2,room-2,bob,77)"}},
    {"JoinThroughTheCable",
     {Msg("SET_DEVICE_ID", R"({"type":1,"device_id":"mic-1","device_name":"Mic"})"),
      Msg("JOIN_CHANNEL",
          R"({"token":"tk","channel_id":"room-3","user_name":"al","user_id":"1","is_use_vac":true})")},
     {"SetAudioDevice(1,mic-1,Mic)", "SetVacAudioDevice(1,mic-1,Mic)", "JoinChannel(tk,room-3,al,1)"}},
    {"JoinDirect",
     {Msg("SET_DEVICE_ID", R"({"type":1,"device_id":"mic-1","device_name":"Mic"})"),
      Msg("JOIN_CHANNEL",
          R"({"token":"tk","channel_id":"room-3","user_name":"al","user_id":"1","is_use_vac":false})")},
     {"SetAudioDevice(1,mic-1,Mic)", "SetAudioDevice(1,mic-1,Mic)", "JoinChannel(tk,room-3,al,1)"}},
};

class ForwardTest : public CommandExecuterTest, public ::testing::WithParamInterface<ForwardCase> {
protected:
    void SetUp() override {
        // The base class connects `m_sent` to the executer; an override that skipped it would
        // leave that list empty.
        CommandExecuterTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so a stub that did not start
        // shows up here and not as missing calls later.
        ASSERT_TRUE(m_stub.Started());
        m_stub.PointContextHere();
        ASSERT_TRUE(m_executer.Execute(Msg(
            "JOIN_CHANNEL", R"({"token":"tk1","channel_id":"room-1","user_name":"ann","user_id":"42"})")));
        // The journal is read right after Execute returns, so the configuration fetch and the
        // adapter's setup have to be finished by then. The test body relies on the same for its
        // own joins.
        ASSERT_TRUE(m_journal->contains("rec#1:JoinChannel(tk1,room-1,ann,42)"))
            << m_journal->join('\n').toStdString();
        // The first join's own calls are removed, so that a call found later belongs to the
        // payloads of the case.
        m_journal->clear();
    }
    // The context record outlives the fixture, so it is emptied again; otherwise later tests would
    // still be pointed at this stub.
    void TearDown() override { ContextParameter::Instance().Replace(ContextParameter()); }

    // The journal comes before the vendor because the vendor's initialiser copies the pointer. The
    // executer sits in the base class and is destroyed after these members, so its adapter can
    // still write entries at that point; its own shared pointer keeps the list alive.
    std::shared_ptr<QStringList> m_journal = std::make_shared<QStringList>();
    RecordingVendor m_vendor{QStringLiteral("rec"), m_journal};
    LineConfigStub m_stub{LineConfigStub::Answer(QStringLiteral("rec"))};
};

TEST_P(ForwardTest, StudioArgumentsReachTheVendorUnchanged) {
    for (const QByteArray& payload : GetParam().payloads)
        EXPECT_TRUE(m_executer.Execute(payload)) << payload.constData();
    // The expected calls in this order, other calls (the join's replay) around them.
    int at = 0;
    // Each search starts behind the previous hit, which enforces the order and makes equal calls
    // count separately: "JoinDirect" expects SetAudioDevice(1,mic-1,Mic) twice, and a single entry
    // would satisfy just the first.
    for (const QString& call : GetParam().calls) {
        const int found = m_journal->indexOf("rec#1:" + call, at);
        EXPECT_GE(found, 0) << call.toStdString() << " in\n" << m_journal->join('\n').toStdString();
        at = found + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryArgument, ForwardTest, ::testing::ValuesIn(kForwarded),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(CommandExecuterTest, ThreeSilentTicksSendHeartBeatsAndTheFourthEndsTheLoop) {
    // The slot is invoked by name in place of waiting for a timer. Caller and object share a
    // thread, so the call runs at once and its effect can be checked on the next line;
    // invokeMethod returns false if there is no such method.
    auto tick = [this] { ASSERT_TRUE(QMetaObject::invokeMethod(&m_executer, "DoHeartBeat")); };
    for (int i = 0; i < 3; ++i) tick();
    ASSERT_EQ(m_sent.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(SentObject(i), QJsonDocument::fromJson(R"({"protocol_name":"HEART_BEAT","is_request":true,
                      "is_call_for_restore_state":false,"parameters":{}})")
                                     .object());
    }
    // Each tick raises the count before any answer comes, so after three ticks without a message
    // from the studio it is 3, the highest value at which heartbeats were still sent.
    EXPECT_EQ(m_executer.HeartBeatMisses(), 3);

    // The studio's heartbeat resets the count whatever its request flag says.
    ASSERT_TRUE(m_executer.Execute(R"({"protocol_name":"HEART_BEAT","is_request":false})"));
    EXPECT_EQ(m_executer.HeartBeatMisses(), 0);
    // Three more ticks must all send again, giving 3 + 3 = 6. Without the reset, the first of them
    // would already be the fourth silent one.
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_EQ(m_sent.size(), 6);
    EXPECT_EQ(m_log.Count("kill itself"), 0);

    // The count stands at 3 again, so this tick gives up: it logs the reason once and sends
    // nothing, which leaves the total at 6.
    tick();
    EXPECT_EQ(m_sent.size(), 6) << "no heartbeat on the fourth silent tick";
    EXPECT_EQ(m_log.Count("CommandExecuter::DoHeartBeat,kill itself because main process not response"), 1);
}

}  // namespace
