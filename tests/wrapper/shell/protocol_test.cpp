// The studio protocol's message classes: names, envelope, reading rules, rejections and the
// serialised form, as one table over every class.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <functional>
#include <memory>
#include <ostream>

#include "wrapper/shell/command_protocols.h"

namespace {

using Factory = std::function<std::unique_ptr<CommandBaseProtocol>()>;

template <typename T>
Factory Make() {
    return [] { return std::make_unique<T>(); };
}

QJsonObject Json(const char* text) { return QJsonDocument::fromJson(text).object(); }

QByteArray Message(const char* name, const QJsonObject& parameters) {
    QJsonObject object{{"protocol_name", name}, {"is_request", true}, {"is_call_for_restore_state", false}};
    object.insert("parameters", parameters);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject WrittenParameters(const CommandBaseProtocol& message) {
    return QJsonDocument::fromJson(message.Serialize()).object().value("parameters").toObject();
}

// The keys of the text's lines in order of appearance, at the given indentation depth.
QStringList KeysAtDepth(const QByteArray& text, int depth) {
    QStringList keys;
    const QRegularExpression line(QStringLiteral("^( *)\"([^\"]+)\":"));
    for (const QByteArray& raw : text.split('\n')) {
        const auto match = line.match(QString::fromUtf8(raw));
        if (match.hasMatch() && match.capturedLength(1) == depth * 4) keys << match.captured(2);
    }
    return keys;
}

struct ClassCase {
    const char* label;
    Factory make;
    ProtocolType type;
    const char* name;
    const char* values;      // parameters that read back unchanged
    const char* wrongTypes;  // every member with a JSON type the class does not read
    const char* defaults;    // what a class writes after reading an empty parameters object
};

void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.label; }

const ClassCase kClasses[] = {
    {"JoinChannelRequest", Make<JoinChannelRequestProtocol>(), ProtocolType::JoinChannel, "JOIN_CHANNEL",
     R"({"token":"t","channel_id":"c","user_name":"u","user_id":"7","is_use_vac":true})",
     R"({"token":1,"channel_id":[],"user_name":{},"user_id":7,"is_use_vac":1})",
     R"({"token":"","channel_id":"","user_name":"","user_id":"","is_use_vac":false})"},
    {"JoinChannelResponse", Make<JoinChannelResponseProtocol>(), ProtocolType::JoinChannel, "JOIN_CHANNEL",
     R"({"success":true,"user_id":"42"})", R"({"success":"true","user_id":42})",
     R"({"success":false,"user_id":""})"},
    {"LeaveChannelResponse", Make<LeaveChannelResponseProtocol>(), ProtocolType::LeaveChannel,
     "LEAVE_CHANNEL", R"({"success":true})", R"({"success":1})", R"({"success":false})"},
    {"UserRoleRequest", Make<UserRoleRequestProtocol>(), ProtocolType::UserRole, "USER_ROLE", R"({"role":2})",
     R"({"role":"2"})", R"({"role":0})"},
    {"SetNewTokenRequest", Make<SetNewTokenRequestProtocol>(), ProtocolType::SetNewToken, "SET_NEW_TOKEN",
     R"({"token":"fresh"})", R"({"token":false})", R"({"token":""})"},
    {"TokenExpiredRequest", Make<TokenExpiredRequestProtocol>(), ProtocolType::TokenExpiredRequest,
     "TOKEN_EXPIRED_REQUEST", R"({"token":"old"})", R"({"token":null})", R"({"token":""})"},
    {"DeviceSettingRequest", Make<DeviceSettingRequestProcotol>(), ProtocolType::SetDeviceId, "SET_DEVICE_ID",
     R"({"device_id":"{0.0.1}","device_name":"Mic","type":2})",
     R"({"device_id":3,"device_name":true,"type":"2"})", R"({"device_id":"","device_name":"","type":0})"},
    {"MutedAudioDeviceSetting", Make<MutedAudioDeviceSettingProtocol>(), ProtocolType::SetAudioDeviceMute,
     "SET_AUDIO_DEVICE_MUTE", R"({"type":1,"mute":true})", R"({"type":true,"mute":"yes"})",
     R"({"type":0,"mute":false})"},
    {"MutedAudioDeviceSettingResponse", Make<MutedAudioDeviceSettingResponseProtocol>(),
     ProtocolType::SetAudioDeviceMute, "SET_AUDIO_DEVICE_MUTE",
     R"({"is_record":true,"is_muted":true,"success":true})",
     R"({"is_record":1,"is_muted":"true","success":[true]})",
     R"({"is_record":false,"is_muted":false,"success":false})"},
    {"EnableAECRequest", Make<EnableAECRequestProtocol>(), ProtocolType::EnableAec, "ENABLE_AEC",
     R"({"enable_aec":true})", R"({"enable_aec":1})", R"({"enable_aec":false})"},
    {"EnableDenoiseRequest", Make<EnableDenoiseRequestProtocol>(), ProtocolType::EnableDenoise,
     "ENABLE_DENOISE", R"({"enable_aec":true})", R"({"enable_aec":"on"})", R"({"enable_aec":false})"},
    {"LineUserlistChanged", Make<LineUserlistChangedProtocol>(), ProtocolType::LineUserlistChange,
     "LINE_USERLIST_CHANGE", R"({"user_id":"9000000000","is_user_arrive":true})",
     R"({"user_id":9000000000,"is_user_arrive":1})", R"({"user_id":"0","is_user_arrive":false})"},
    {"AudioVolumeIndication", Make<AudioVolumeIndicationProtocol>(), ProtocolType::AudioVolumeIndication,
     "AUDIO_VOLUME_INDICATION", R"({"user_id":"-12","volume":255})", R"({"user_id":12,"volume":"255"})",
     R"({"user_id":"0","volume":0})"},
};

class ProtocolClassTest : public ::testing::TestWithParam<ClassCase> {};

TEST_P(ProtocolClassTest, ConstructorSetsTypeAndDefaults) {
    const auto message = GetParam().make();
    EXPECT_EQ(message->protocol_type(), GetParam().type);
    EXPECT_FALSE(message->is_request());
    EXPECT_FALSE(message->is_call_for_restore_state());
    EXPECT_EQ(WrittenParameters(*message), Json(GetParam().defaults));
}

TEST_P(ProtocolClassTest, ReadsValuesAndWritesThemBack) {
    const auto message = GetParam().make();
    ASSERT_TRUE(message->Parse(Message(GetParam().name, Json(GetParam().values))));
    EXPECT_TRUE(message->is_request());
    EXPECT_EQ(WrittenParameters(*message), Json(GetParam().values));
}

TEST_P(ProtocolClassTest, WrongTypesAndMissingMembersReadAsDefaults) {
    for (const char* parameters : {GetParam().wrongTypes, "{}", R"({"unrelated":1})"}) {
        const auto message = GetParam().make();
        ASSERT_TRUE(message->Parse(Message(GetParam().name, Json(parameters)))) << parameters;
        EXPECT_EQ(WrittenParameters(*message), Json(GetParam().defaults)) << parameters;
    }
}

TEST_P(ProtocolClassTest, RejectsMessagesWithoutParametersObject) {
    const QByteArray name = GetParam().name;
    const QByteArray cases[] = {
        R"({"protocol_name":")" + name + R"(","is_request":true})",
        R"({"protocol_name":")" + name + R"(","parameters":null})",
        R"({"protocol_name":")" + name + R"(","parameters":[1]})",
        R"({"protocol_name":")" + name + R"(","parameters":"x"})",
        R"({"protocol_name":"NONE_NAME","parameters":{}})",
        R"({"protocol_name":2,"parameters":{}})",
        R"({"parameters":{}})",
        "[1,2]",
        "{}",
        "",
        "not json",
    };
    for (const QByteArray& text : cases) EXPECT_FALSE(GetParam().make()->Parse(text)) << text.constData();
}

TEST_P(ProtocolClassTest, SerialisedFormIsIndentedWithSortedKeys) {
    const auto message = GetParam().make();
    ASSERT_TRUE(message->Parse(Message(GetParam().name, Json(GetParam().values))));
    message->set_is_call_for_restore_state(true);
    const QByteArray text = message->Serialize();

    const QStringList top = KeysAtDepth(text, 1);
    EXPECT_EQ(top, (QStringList{"is_call_for_restore_state", "is_request", "parameters", "protocol_name"}));
    QStringList parameters = KeysAtDepth(text, 2);
    EXPECT_EQ(parameters.size(), Json(GetParam().values).size());
    QStringList sorted = parameters;
    sorted.sort();
    EXPECT_EQ(parameters, sorted);

    const QJsonObject object = QJsonDocument::fromJson(text).object();
    EXPECT_EQ(object.value("protocol_name").toString(), GetParam().name);
    EXPECT_TRUE(object.value("is_call_for_restore_state").toBool());
}

INSTANTIATE_TEST_SUITE_P(EveryClass, ProtocolClassTest, ::testing::ValuesIn(kClasses),
                         [](const auto& info) { return std::string(info.param.label); });

// Single-member reading rules beyond "wrong JSON type".
struct ReadingCase {
    const char* label;
    Factory make;
    const char* message;
    const char* key;
    QJsonValue expected;
};

void PrintTo(const ReadingCase& c, std::ostream* os) { *os << c.label; }

const ReadingCase kReadings[] = {
    {"RoleFraction", Make<UserRoleRequestProtocol>(),
     R"({"protocol_name":"USER_ROLE","parameters":{"role":1.5}})", "role", 0},
    {"RoleAboveInt32", Make<UserRoleRequestProtocol>(),
     R"({"protocol_name":"USER_ROLE","parameters":{"role":4294967296}})", "role", 0},
    {"RoleNegative", Make<UserRoleRequestProtocol>(),
     R"({"protocol_name":"USER_ROLE","parameters":{"role":-2}})", "role", -2},
    {"UserIdNotDecimal", Make<LineUserlistChangedProtocol>(),
     R"({"protocol_name":"LINE_USERLIST_CHANGE","parameters":{"user_id":"12ab"}})", "user_id", "0"},
    {"UserIdHex", Make<AudioVolumeIndicationProtocol>(),
     R"({"protocol_name":"AUDIO_VOLUME_INDICATION","parameters":{"user_id":"0x10"}})", "user_id", "0"},
    {"UserIdMaxInt64", Make<LineUserlistChangedProtocol>(),
     R"({"protocol_name":"LINE_USERLIST_CHANGE","parameters":{"user_id":"9223372036854775807"}})", "user_id",
     "9223372036854775807"},
    {"UserIdOverflow", Make<LineUserlistChangedProtocol>(),
     R"({"protocol_name":"LINE_USERLIST_CHANGE","parameters":{"user_id":"9223372036854775808"}})", "user_id",
     "0"},
    {"DenoiseOtherKey", Make<EnableDenoiseRequestProtocol>(),
     R"({"protocol_name":"ENABLE_DENOISE","parameters":{"enable_ns":true,"enable_denoise":true}})",
     "enable_aec", false},
    {"VolumeFraction", Make<AudioVolumeIndicationProtocol>(),
     R"({"protocol_name":"AUDIO_VOLUME_INDICATION","parameters":{"volume":0.5}})", "volume", 0},
};

class ProtocolReadingTest : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(ProtocolReadingTest, ReadsAsExpected) {
    const auto message = GetParam().make();
    ASSERT_TRUE(message->Parse(GetParam().message));
    EXPECT_EQ(WrittenParameters(*message).value(GetParam().key), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, ProtocolReadingTest, ::testing::ValuesIn(kReadings),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ProtocolTypeTest, NamesAndNumbersConvertBothWays) {
    const char* names[] = {"SEND_CONTEXT_PARAMETER",
                           "JOIN_CHANNEL",
                           "LEAVE_CHANNEL",
                           "HEART_BEAT",
                           "USER_ROLE",
                           "SET_NEW_TOKEN",
                           "TOKEN_EXPIRED_REQUEST",
                           "SET_DEVICE_ID",
                           "SET_AUDIO_DEVICE_MUTE",
                           "ENABLE_AEC",
                           "ENABLE_DENOISE",
                           "LINE_USERLIST_CHANGE",
                           "AUDIO_VOLUME_INDICATION"};
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(ProtocolTypeFromName(names[i]), static_cast<ProtocolType>(i + 1)) << names[i];
        EXPECT_EQ(ProtocolNameFromType(static_cast<ProtocolType>(i + 1)), names[i]);
    }
    for (const char* unknown : {"NONE_NAME", "heart_beat", "Heart_Beat", "HEART_BEAT ", "", "PING"}) {
        EXPECT_EQ(ProtocolTypeFromName(unknown), ProtocolType::NoneName) << unknown;
    }
    for (int number : {0, 14, -1, 1000}) {
        EXPECT_EQ(ProtocolNameFromType(static_cast<ProtocolType>(number)), "NONE_NAME") << number;
    }
}

TEST(ProtocolEnvelopeTest, BaseReadsFlagsByTheBooleanRule) {
    struct Case {
        const char* text;
        bool ok;
        bool request;
        bool restore;
    } cases[] = {
        {R"({"protocol_name":"LEAVE_CHANNEL"})", true, false, false},
        {R"({"protocol_name":"HEART_BEAT","is_request":true,"is_call_for_restore_state":true})", true, true,
         true},
        {R"({"protocol_name":"HEART_BEAT","is_request":"true","is_call_for_restore_state":1})", true, false,
         false},
        {R"({"protocol_name":"JOIN_CHANNEL"})", true, false, false},  // the base does not need parameters
        {R"({"protocol_name":"join_channel"})", false, false, false},
        {R"({"protocol_name":null})", false, false, false},
        {R"({"protocol_name":"NONE_NAME"})", false, false, false},
        {R"(["HEART_BEAT"])", false, false, false},
        {R"({})", false, false, false},
        {R"({"protocol_name":"HEART_BEAT")", false, false, false},
    };
    for (const Case& c : cases) {
        CommandBaseProtocol message;
        ASSERT_EQ(message.Parse(c.text), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(message.is_request(), c.request) << c.text;
        EXPECT_EQ(message.is_call_for_restore_state(), c.restore) << c.text;
    }
}

// Qt 5.15 leaks the first value of a repeated key when it is an object or an array (a
// LeakSanitizer build shows it); such text is refused before Qt reads it, wherever the key repeats.
TEST_P(ProtocolClassTest, RefusesDuplicateKeys) {
    const QByteArray name = GetParam().name;
    const QByteArray cases[] = {
        R"({"protocol_name":")" + name + R"(","parameters":{"a":{"x":[1]},"a":2}})",
        R"({"protocol_name":")" + name + R"(","parameters":{"a":[{}],"a":[]}})",
        R"({"protocol_name":")" + name + R"(","parameters":{},"parameters":{}})",
        R"({"protocol_name":")" + name + R"(","protocol_name":")" + name + R"(","parameters":{}})",
        R"({"protocol_name":")" + name + R"(","parameters":{"deep":[{"k":{},"k":{}}]}})",
        R"({"protocol_name":")" + name + R"(","parameters":{"\u0061":{},"a":1}})",
    };
    for (const QByteArray& text : cases) {
        const auto message = GetParam().make();
        EXPECT_FALSE(message->Parse(text)) << text.constData();
        EXPECT_TRUE(message->parse_error().contains("duplicate key")) << text.constData();
    }
    // The same key in sibling objects, or a key's text as a value, is no duplicate.
    EXPECT_TRUE(
        GetParam().make()->Parse(R"({"protocol_name":")" + name +
                                 R"(","parameters":{"a":{"k":1},"b":{"k":2},"c":"a","d":["a","a"]}})"));
}

TEST(ProtocolEnvelopeTest, HeartBeatSerialisesToTheFourEnvelopeMembers) {
    HeartBeatProtocol message;
    EXPECT_EQ(message.protocol_type(), ProtocolType::HeartBeat);
    message.set_is_request(true);
    const QJsonObject object = QJsonDocument::fromJson(message.Serialize()).object();
    EXPECT_EQ(object, Json(R"({"protocol_name":"HEART_BEAT","is_request":true,
                               "is_call_for_restore_state":false,"parameters":{}})"));
    EXPECT_TRUE(message.Parse(R"({"protocol_name":"HEART_BEAT","is_request":false})"));
}

TEST(ProtocolEnvelopeTest, UserIdAboveTwoToThe32IsWrittenAsFullDecimalText) {
    LineUserlistChangedProtocol message;
    message.set_user_id(4294967296LL * 3 + 7);
    message.set_is_user_arrive(true);
    const QJsonValue id = WrittenParameters(message).value("user_id");
    ASSERT_TRUE(id.isString());
    EXPECT_EQ(id.toString(), "12884901895");
}

const char* const kContextKeys[] = {"host",
                                    "json_key_of_rcode",
                                    "json_key_of_data",
                                    "json_key_of_message",
                                    "qx_uuid",
                                    "local_host_name",
                                    "mac_address",
                                    "platform_name",
                                    "version",
                                    "version_number",
                                    "qx_appid",
                                    "qx_sub_appid",
                                    "accept_language",
                                    "nj_id",
                                    "token_name",
                                    "token_value",
                                    "qx_rtc_sdk_app_id",
                                    "qx_channel_stream_url"};

TEST(ContextParameterProtocolTest, ReadsEveryStringAndTheAppIdBytes) {
    QJsonObject parameters;
    for (const char* key : kContextKeys) parameters.insert(key, QString("v-") + key);
    parameters.insert("agora_app_id", QJsonArray{97, 321, 200, -1, 1.5, "x"});
    ContextParameterProtocol message;
    ASSERT_TRUE(message.Parse(Message("SEND_CONTEXT_PARAMETER", parameters)));
    const ContextParameter& values = message.values();
    EXPECT_EQ(values.host(), "v-host");
    EXPECT_EQ(values.json_key_of_data(), "v-json_key_of_data");
    EXPECT_EQ(values.token_value(), "v-token_value");
    EXPECT_EQ(values.qx_channel_stream_url(), "v-qx_channel_stream_url");
    // 321 keeps its low byte (65, "A"); a fraction or a string is not an integer and reads as 0.
    EXPECT_EQ(values.agora_app_id(), QByteArray("a\x41\xc8\xff\0\0", 6));

    const QJsonObject written = WrittenParameters(message);
    for (const char* key : kContextKeys) EXPECT_EQ(written.value(key).toString(), QString("v-") + key) << key;
    EXPECT_EQ(written.value("agora_app_id").toArray(), (QJsonArray{97, 65, -56, -1, 0, 0}));

    const QStringList keys = KeysAtDepth(message.Serialize(), 2);
    QStringList sorted = keys;
    sorted.sort();
    EXPECT_EQ(keys.size(), 19);
    EXPECT_EQ(keys, sorted);
}

TEST(ContextParameterProtocolTest, MissingAndWronglyTypedMembersReadEmpty) {
    ContextParameterProtocol message;
    ASSERT_TRUE(message.Parse(
        R"({"protocol_name":"SEND_CONTEXT_PARAMETER","parameters":{"host":5,"agora_app_id":"abc"}})"));
    QJsonObject expected;
    for (const char* key : kContextKeys) expected.insert(key, "");
    expected.insert("agora_app_id", QJsonArray{});
    EXPECT_EQ(WrittenParameters(message), expected);
    EXPECT_FALSE(message.Parse(R"({"protocol_name":"SEND_CONTEXT_PARAMETER"})"));
}

}  // namespace
