// Stream keys, credentials and tokens in gateway messages never reach the log; the rest of a message
// does.
#include "sdk/signal/stream_url_redaction.h"

#include <gtest/gtest.h>

namespace qxrtc {
namespace {

// Table tests for two functions that prepare text for the log: one shortens a single stream URL,
// the other rewrites a whole gateway message. Each row holds a name, an input and the exact output
// expected, and one test body per table compares them. The row name also becomes the end of the
// test name, so it must be unique within its table and made of letters, digits or underscores.
struct UrlCase {
    const char* name;
    const char* url;
    const char* shown;
};

// GoogleTest calls this to print a parameter, so the row's name is shown in place of the whole
// struct.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }

class RedactStreamUrlTest : public testing::TestWithParam<UrlCase> {};

TEST_P(RedactStreamUrlTest, ShowsOnlySchemeHostAndPort) {
    EXPECT_EQ(redactStreamUrl(GetParam().url), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RedactStreamUrlTest,
    testing::Values(UrlCase{"KeyInPath", "rtmp://198.18.0.9:1935/live/secret-key",
                            "rtmp://198.18.0.9:1935/..."},
                    UrlCase{"KeyInQuery", "rtmp://host?key=secret", "rtmp://host/..."},
                    UrlCase{"Credentials", "rtmp://user:pw@host:1935/app/key", "rtmp://host:1935/..."},
                    UrlCase{"HostOnly", "rtmp://host:1935", "rtmp://host:1935"},
                    UrlCase{"Ipv6Host", "rtmp://[2001:db8::1]:1935/live/k", "rtmp://[2001:db8::1]:1935/..."},
                    UrlCase{"NoScheme", "live/secret-key", "..."},
                    UrlCase{"SchemeLaterInTheText", "push.example/live/KEY?next=rtmp://x", "..."},
                    UrlCase{"TextBeforeTheUrl", "see rtmp://host/live/key", "..."},
                    UrlCase{"PortNotANumber", "rtmp://user:secret/x@host/live", "..."},
                    UrlCase{"NoHost", "rtmp:///live/key", "..."},
                    UrlCase{"KeyInTheScheme", "AMLCoKEY://h/x", "..."},
                    UrlCase{"SchemeInCapitals", "RTMP://h:1/x", "RTMP://h:1/..."},
                    UrlCase{"SpaceInTheHost", "rtmp://ho st/live/key", "..."}, UrlCase{"Empty", "", ""}),
    [](const testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.name); });

struct MessageCase {
    const char* name;
    const char* message;
    // Compared character by character, so the spacing and the order of members in the output count
    // as well.
    const char* logged;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class RedactGatewayMessageTest : public testing::TestWithParam<MessageCase> {};

// Three rules meet in these rows. Members such as "token", "pin" or "credential" lose their value
// whatever its type, so the number 1234 turns into the string "...". Stream URLs are shortened
// wherever they occur, in nested arrays and even as a member name. In an SDP only the value after
// "a=ice-pwd:" is replaced, and the other lines stay.
TEST_P(RedactGatewayMessageTest, LogsTheMessageWithoutItsSecrets) {
    EXPECT_EQ(redactGatewayMessage(GetParam().message), GetParam().logged);
}

// Messages are written back compact, members in name order.
INSTANTIATE_TEST_SUITE_P(
    Table, RedactGatewayMessageTest,
    testing::Values(
        MessageCase{"JoinedWithPushUrl",
                    R"({"janus":"event","sender":6001,"plugindata":{"plugin":"janus.plugin.videoroom",)"
                    R"("data":{"videoroom":"joined","id":77,"psUrl":"rtmp://198.18.0.9:1935/live/KEY"}}})",
                    R"({"janus":"event","plugindata":{"data":{"id":77,"psUrl":"rtmp://198.18.0.9:1935/...",)"
                    R"("videoroom":"joined"},"plugin":"janus.plugin.videoroom"},"sender":6001})"},
        MessageCase{"PushRequest",
                    R"({"janus":"message","body":{"request":"configure","push_stream":true,)"
                    R"("ps_url":"rtmp://h:1/live/KEY","volIndicateType":3},"transaction":"abc"})",
                    R"({"body":{"ps_url":"rtmp://h:1/...","push_stream":true,"request":"configure",)"
                    R"("volIndicateType":3},"janus":"message","transaction":"abc"})"},
        MessageCase{"EscapedSlashes", R"({"ps_url":"rtmp:\u002f\u002fh\/live\u002fKEY"})",
                    R"({"ps_url":"rtmp://h/..."})"},
        MessageCase{"EscapedMemberName", R"({"ps\u005furl":"live/KEY","\u0070sUrl":"rtmp://h/KEY"})",
                    R"({"psUrl":"rtmp://h/...","ps_url":"..."})"},
        MessageCase{"SchemeLaterInTheText", R"({"psUrl":"push.example/live/KEY?next=rtmp://x"})",
                    R"({"psUrl":"..."})"},
        MessageCase{"UrlInAnyMember",
                    R"({"janus":"event","reason":"bad rtmp://h/KEY","note":"rtmp://h/KEY"})",
                    R"({"janus":"event","note":"rtmp://h/...","reason":"..."})"},
        MessageCase{"NestedInArrays", R"({"list":[{"x":["rtmp://u:KEY@h:1/a"]},["rtmp://h/KEY"]]})",
                    R"({"list":[{"x":["rtmp://h:1/..."]},["rtmp://h/..."]]})"},
        MessageCase{
            "TurnCredentials",
            R"({"iceServers":[{"urls":["turn:198.18.0.1:3478"],"username":"KEY","credential":"KEY"}]})",
            R"({"iceServers":[{"credential":"...","urls":["..."],"username":"..."}]})"},
        MessageCase{"Tokens", R"({"janus":"attach","token":"KEY","apisecret":"KEY","admin_secret":"KEY"})",
                    R"({"admin_secret":"...","apisecret":"...","janus":"attach","token":"..."})"},
        MessageCase{"CredentialsOfAnyKind", R"({"pin":1234,"secret":{"a":"KEY"},"stream_key":["KEY"]})",
                    R"({"pin":"...","secret":"...","stream_key":"..."})"},
        MessageCase{"MemberNamedByAUrl", R"({"rtmp://h/live/KEY?a=1":1})", R"({"rtmp://h/...":1})"},
        MessageCase{"IcePasswordInSdp",
                    R"({"jsep":{"type":"offer","sdp":"v=0\r\na=ice-ufrag:ab\r\na=ice-pwd:KEY\r\n"}})",
                    R"({"jsep":{"sdp":"v=0\r\na=ice-ufrag:ab\r\na=ice-pwd:...\r\n","type":"offer"}})"},
        MessageCase{"CommentsAreDropped", R"(/* rtmp://h/live/KEY */ {"janus":"ack"})", R"({"janus":"ack"})"},
        MessageCase{"NothingSecret", R"({"janus":"keepalive","session_id":5001,"transaction":"x1"})",
                    R"({"janus":"keepalive","session_id":5001,"transaction":"x1"})"},
        MessageCase{"NotJson", R"({"janus":"event","ps_url":"rtmp://h/KEY")", "(not JSON, 40 bytes)"},
        MessageCase{"Empty", "", "(not JSON, 0 bytes)"}),
    [](const testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qxrtc
