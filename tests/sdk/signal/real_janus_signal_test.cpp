// QuexonRtcSignal against the real Janus gateway behind the gateway front (tools/gateway), both
// started by the test on 127.0.0.1: signalling only, so no media and no network namespace.
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>

#include "child_process.h"
#include "sdk_log_capture.h"
#include "recording_event_handler.h"
#include "sdk/signal/quexon_rtc_signal.h"

namespace qxrtc {
namespace {

using namespace std::chrono_literals;

// Runs QuexonRtcSignal through joining, keepalive, push requests, a kick and a lost connection
// against a real gateway process. SetUp starts that process and takes the port from its "ready"
// line, so nothing connects before it listens. Each test joins a room of its own through join()
// and then waits for the texts the recording handler writes down. Commands written to the process
// bring about the kick and the drop.
class RealJanusSignalTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_front = std::make_unique<tandrel::test::ChildProcess>(std::vector<std::string>{
            TANDREL_PYTHON, std::string(TANDREL_SOURCE_DIR) + "/tools/gateway/gateway.py", "--start-janus",
            "--address", "127.0.0.1", "--iface", "lo"});
        const std::optional<std::string> ready = m_front->readLine();
        ASSERT_TRUE(ready.has_value());
        Json::Value event;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        ASSERT_TRUE(reader->parse(ready->data(), ready->data() + ready->size(), &event, &errors)) << *ready;
        ASSERT_EQ(event["event"], "ready") << *ready;
        m_port = event["port"].asInt();
        m_signal = std::make_unique<QuexonRtcSignal>();
        m_signal->setDisplay("win-real-janus");
        m_signal->setHandler(&m_events);
    }

    void TearDown() override {
        // The signal goes first, while its gateway is still running; the other way round it would
        // see a lost connection during teardown.
        m_signal.reset();
        m_front.reset();
    }

    // Joins the room as publisher and returns the id Janus confirmed.
    std::uint64_t join(const std::string& room, std::uint64_t uid) {
        m_signal->doConnection("127.0.0.1", m_port, room, uid);
        const std::optional<std::string> joined = m_events.waitForPrefix("onPublisherJoined(", 20s);
        if (!joined) {
            ADD_FAILURE() << "no joined event";
            // 0 stands for failure, so the tests that let Janus choose the id check for anything
            // but 0.
            return 0;
        }
        // The text has the form "onPublisherJoined(7,4242)". What follows the comma is "4242)",
        // and stoull stops at the bracket, giving 4242.
        return std::stoull(joined->substr(joined->find(',') + 1));
    }

    test::SdkLogCapture m_log;
    std::unique_ptr<tandrel::test::ChildProcess> m_front;
    int m_port = 0;
    // Declared before the signal, so it outlives the object that calls it.
    test::RecordingEventHandler m_events;
    std::unique_ptr<QuexonRtcSignal> m_signal;
};

TEST_F(RealJanusSignalTest, JoinsWithTheGivenIdAndKeepsTheSessionAlive) {
    EXPECT_EQ(join("4321", 4242), 4242u);
    EXPECT_TRUE(m_events.waitFor("onSignalConnected()"));
    m_signal->keepalive();
    EXPECT_TRUE(m_log.waitFor("[QuexonRtcSignal]: Just an ack"));
}

TEST_F(RealJanusSignalTest, WithoutAnIdJanusAssignsOne) { EXPECT_NE(join("4322", 0), 0u); }

TEST_F(RealJanusSignalTest, PushRequestsAreAnsweredThroughTheFront) {
    ASSERT_NE(join("4323", 0), 0u);
    // The 0 returned here does not mean that the URL was accepted: the refusal comes later as an
    // event.
    EXPECT_EQ(m_signal->addPushRtmpStreamUrl("http://127.0.0.1/not-rtmp", 64000, 48000, 2, 1), 0);
    EXPECT_TRUE(m_events.waitFor("onRPSError(402)"));
    EXPECT_EQ(m_signal->removePushRtmpStreamUrl(), 0);
    EXPECT_TRUE(m_events.waitFor("onRPSRemoveSuccess()"));
}

TEST_F(RealJanusSignalTest, KickAndLostConnectionAreReported) {
    ASSERT_NE(join("4324", 0), 0u);
    m_front->writeLine("kick");
    // The warning is awaited before the drop, which would otherwise cut the connection that
    // carries it.
    EXPECT_TRUE(m_events.waitFor("onSignalWarning(2002)"));
    m_front->writeLine("drop");
    EXPECT_TRUE(m_events.waitFor("onSignalError(1)"));
}

}  // namespace
}  // namespace qxrtc
