// What the SDK logs of the gateway messages it receives and sends: one redaction for both directions,
// checked on the logged text, and no stream key, credential or token in any line.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fake_gateway.h"
#include "log_capture.h"
#include "recording_event_handler.h"
#include "sdk/signal/quexon_rtc_signal.h"
#include "sdk/signal/quexon_websocket.h"

namespace qxrtc {
namespace {

// Checks that gateway messages appear in the log with their secrets replaced, for both directions.
// Each table row gives a message and the text expected in the log; the fixture connects a signal
// object to the scripted gateway while a capture records the log. A received message is sent by
// the gateway and a sent one goes straight through the websocket. Both then pass the same two
// checks: the redacted line occurs once and no captured line contains KEY.
enum class Direction { Received, Sent };

struct LoggedCase {
    const char* name;
    Direction direction;
    const char* message;  // as it travels; every secret in it contains "KEY"
    const char* logged;   // the message as the log shows it
};

// GoogleTest prints a parameter through this function; without it the struct would show up as raw
// bytes.
void PrintTo(const LoggedCase& c, std::ostream* os) { *os << c.name; }

class GatewayMessageLogTest : public ::testing::TestWithParam<LoggedCase> {
protected:
    void SetUp() override {
        m_signal = std::make_unique<QuexonRtcSignal>();
        m_signal->setHandler(&m_events);
        m_signal->doConnection("127.0.0.1", m_gateway.port(), "1234", 0);
        ASSERT_TRUE(m_gateway.waitConnected().has_value());
        ASSERT_TRUE(m_events.waitFor("onSignalConnected()"));
        // Takes the client's first request off the queue, so that the next message a test reads is
        // the one it sent itself.
        ASSERT_TRUE(m_gateway.nextMessage().has_value());
    }
    void TearDown() override { m_signal.reset(); }

    // Declared first and so destroyed last: the capture still records while the gateway and the
    // signal object shut down.
    test::LogCapture m_log;
    test::FakeGateway m_gateway;
    test::RecordingEventHandler m_events;
    std::unique_ptr<QuexonRtcSignal> m_signal;
};

TEST_P(GatewayMessageLogTest, LogsTheMessageWithoutItsSecrets) {
    const LoggedCase& c = GetParam();
    const std::string logged = c.logged;
    if (c.direction == Direction::Received) {
        m_gateway.send(c.message);
        // The websocket's line is counted below without a wait, so waiting for the signal's line
        // relies on the websocket logging first.
        ASSERT_TRUE(m_log.waitFor("[QuexonRtcSignal]: qxrtc::QuexonRtcSignal::onMessage\n" + logged));
    } else {
        QuexonWebsocket::getInstance()->sendMessage(c.message);
        // The gateway must get the text unchanged; the redaction applies to the log only.
        EXPECT_EQ(m_gateway.nextMessage(), c.message);
    }
    EXPECT_EQ(m_log.count("[QuexonWebsocket]: " + logged), 1);
    for (const test::LogLine& line : m_log.lines()) {
        EXPECT_EQ(line.text.find("KEY"), std::string::npos) << line.text;
    }
}

// The expected text has its members in alphabetical order, because jsoncpp writes a parsed object
// sorted by name. An rtmp URL keeps its scheme, host and port and loses its path, but a value with
// the scheme further on is replaced whole. An escaped name or slash is treated as the character it
// decodes to. Text that cannot be parsed is reduced to its length, 44 bytes for the row without
// its closing brace.
INSTANTIATE_TEST_SUITE_P(
    Table, GatewayMessageLogTest,
    ::testing::Values(
        LoggedCase{"JoinedWithPushUrl", Direction::Received,
                   R"({"janus":"event","sender":6001,"plugindata":{"data":{"videoroom":"joined","id":77,)"
                   R"("psUrl":"rtmp://198.18.0.9:1935/live/KEY"}}})",
                   R"({"janus":"event","plugindata":{"data":{"id":77,"psUrl":"rtmp://198.18.0.9:1935/...",)"
                   R"("videoroom":"joined"}},"sender":6001})"},
        LoggedCase{
            "PushAddedWithEscapedSlashes", Direction::Received,
            R"({"janus":"event","sender":6001,"plugindata":{"data":{"videoroom":"pushstream",)"
            R"("configured":"add_ok","psUrl":"rtmp:\u002f\u002f198.18.0.9\u002flive\u002fKEY"}}})",
            R"({"janus":"event","plugindata":{"data":{"configured":"add_ok","psUrl":"rtmp://198.18.0.9/...",)"
            R"("videoroom":"pushstream"}},"sender":6001})"},
        LoggedCase{"SchemeLaterInTheUrl", Direction::Received,
                   R"({"janus":"event","sender":6001,"plugindata":{"data":{"videoroom":"pushstream",)"
                   R"("configured":"add_ok","psUrl":"push.example/live/KEY?next=rtmp://x"}}})",
                   R"({"janus":"event","plugindata":{"data":{"configured":"add_ok","psUrl":"...",)"
                   R"("videoroom":"pushstream"}},"sender":6001})"},
        LoggedCase{"UrlInAnErrorText", Direction::Received,
                   R"({"janus":"error","transaction":"t1","error":{"code":490,"reason":"no rtmp://h/KEY"}})",
                   R"({"error":{"code":490,"reason":"..."},"janus":"error","transaction":"t1"})"},
        LoggedCase{"ReceivedNotJson", Direction::Received, R"({"janus":"event","psUrl":"rtmp://h/live/KEY")",
                   "(not JSON, 44 bytes)"},
        LoggedCase{"PushRequestWithAnEscapedName", Direction::Sent,
                   R"({"janus":"message","body":{"request":"configure","ps\u005furl":"rtmp://h/live/KEY"}})",
                   R"({"body":{"ps_url":"rtmp://h/...","request":"configure"},"janus":"message"})"},
        LoggedCase{"TokenAndSecret", Direction::Sent,
                   R"({"janus":"attach","plugin":"janus.plugin.videoroom","token":"KEY","apisecret":"KEY"})",
                   R"({"apisecret":"...","janus":"attach","plugin":"janus.plugin.videoroom","token":"..."})"},
        LoggedCase{"TurnCredentials", Direction::Sent,
                   R"({"iceServers":[{"urls":"turn:198.18.0.1:3478","username":"KEY","credential":"KEY"}]})",
                   R"({"iceServers":[{"credential":"...","urls":"...","username":"..."}]})"},
        LoggedCase{"IcePasswordOfAnOffer", Direction::Sent,
                   R"({"janus":"message","jsep":{"type":"offer","sdp":"v=0\r\na=ice-pwd:KEY\r\n"}})",
                   R"({"janus":"message","jsep":{"sdp":"v=0\r\na=ice-pwd:...\r\n","type":"offer"}})"}),
    [](const ::testing::TestParamInfo<LoggedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qxrtc
