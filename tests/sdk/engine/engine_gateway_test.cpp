// The engine against a scripted gateway (fake_janus.py) found through the dispatch stand-in: the join
// success with the id the gateway confirmed, the push and its renewal after a reconnection, being
// kicked, the room mismatch, the same-id warning, and a gateway sending broken input.
#include <gtest/gtest.h>
#include <json/value.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "dispatch_service_process.h"
#include "fake_janus_process.h"
#include "recording_handler.h"
#include "sdk/engine/quexon_rtc_engine_impl.h"

namespace qxrtc {
namespace {

using test::DispatchServiceProcess;
using test::FakeJanusProcess;
using test::RecordingHandler;

constexpr const char* kPushUrl = "rtmp://127.0.0.1/live/room1001";

class EngineGatewayTest : public ::testing::Test {
protected:
    // Starts the gateway with `options`, a dispatch service naming it, and an initialised engine.
    void start(const std::vector<std::string>& options = {}) {
        m_dir = test::makeTempDir();
        ::setenv("XDG_DATA_HOME", (m_dir + "/data").c_str(), 1);
        ::setenv("QXRTC_AUDIO", "file", 1);
        m_gateway = std::make_unique<FakeJanusProcess>(options);
        ASSERT_TRUE(m_gateway->running());
        m_dispatch = std::make_unique<DispatchServiceProcess>(
            R"({"responses":[{"json":{"stunServerIp":"127.0.0.1","stunServerPort":3478,)"
            R"("signalServerIp":"127.0.0.1","signalServerPort":)" +
            std::to_string(m_gateway->port()) + "}}]}");
        ASSERT_TRUE(m_dispatch->running());
        ::setenv("QXRTC_DISPATCH_URL", m_dispatch->url().c_str(), 1);
        ::setenv("QXRTC_DISPATCH_FALLBACK_URL", m_dispatch->url().c_str(), 1);
        m_engine = QuexonRtcEngineImpl::instance();
        EngineContext context{&m_handler, "app"};
        ASSERT_EQ(m_engine->initialize(context), kResultOk);
    }

    void TearDown() override {
        if (m_engine != nullptr) {
            m_engine->release();
        }
        m_gateway.reset();
        m_dispatch.reset();
        test::removeTree(m_dir);
    }

    std::string m_dir;
    RecordingHandler m_handler;
    std::unique_ptr<FakeJanusProcess> m_gateway;
    std::unique_ptr<DispatchServiceProcess> m_dispatch;
    QuexonRtcEngineImpl* m_engine = nullptr;
};

TEST_F(EngineGatewayTest, JoinSuccessCarriesTheIdTheGatewayConfirmed) {
    start({"--confirm-id", "4242"});
    ASSERT_EQ(m_engine->joinChannel("1001", 42), kResultOk);
    ASSERT_TRUE(m_handler.waitFor("onJoinChannelSuccess"));
    const auto events = m_handler.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, 4242);
    EXPECT_EQ(m_gateway->count([](const Json::Value& m) {
        return m["body"]["request"] == "join" && m["body"]["ptype"] == "publisher" && m["body"]["id"] == 42 &&
               m["body"]["room"] == "1001";
    }),
              1u);
    EXPECT_EQ(m_engine->leaveChannel(), kResultOk);
    EXPECT_EQ(m_handler.count("onLeaveChannel"), 1);
}

TEST_F(EngineGatewayTest, PushIsSentAgainAfterEveryReconnection) {
    start();
    const RtmpStreamConfig push{kPushUrl, 96000, 44100, 2, 3};
    EXPECT_EQ(m_engine->addPushRtmpStreamUrl(push), kResultFailed) << "not joined yet";
    ASSERT_EQ(m_engine->joinChannel("1001", 42), kResultOk);
    ASSERT_TRUE(m_handler.waitFor("onJoinChannelSuccess"));
    EXPECT_EQ(m_gateway->count([](const Json::Value& m) { return test::isPushStart(m, kPushUrl); }), 0u);

    const RtmpStreamConfig empty{nullptr, 0, 0, 0, 0};
    EXPECT_EQ(m_engine->addPushRtmpStreamUrl(empty), kResultInvalidArgument);
    const RtmpStreamConfig notRtmp{"http://127.0.0.1/live", 0, 0, 0, 1};
    EXPECT_EQ(m_engine->addPushRtmpStreamUrl(notRtmp), kResultOk);
    ASSERT_TRUE(m_handler.waitFor("onRPSError"));
    EXPECT_EQ(m_handler.events().back().code, kPushErrorAddRefused);

    ASSERT_EQ(m_engine->addPushRtmpStreamUrl(push), kResultOk);
    ASSERT_TRUE(m_handler.waitFor("onRPSAddSuccess"));
    const auto pushStart = [](const Json::Value& m) {
        return test::isPushStart(m, kPushUrl) && m["body"]["volIndicateType"] == 3;
    };
    EXPECT_EQ(m_gateway->count(pushStart), 1u);

    m_gateway->drop();
    ASSERT_TRUE(m_handler.waitFor("onJoinChannelSuccess", 2));
    ASSERT_TRUE(m_gateway->waitFor(pushStart, 2));
    ASSERT_TRUE(m_handler.waitFor("onRPSAddSuccess", 2));
    EXPECT_EQ(m_gateway->count(test::isSessionCreate), 2u);

    ASSERT_EQ(m_engine->removePushRtmpStreamUrl(), kResultOk);
    ASSERT_TRUE(m_handler.waitFor("onRPSRemoveSuccess"));
    EXPECT_EQ(m_gateway->count(test::isPushStop), 1u);
    m_gateway->drop();
    ASSERT_TRUE(m_handler.waitFor("onJoinChannelSuccess", 3));
    EXPECT_FALSE(m_gateway->waitFor(pushStart, 3, std::chrono::milliseconds(1000)));
}

TEST_F(EngineGatewayTest, BeingKickedStopsEveryRetryUntilTheNextJoin) {
    start();
    ASSERT_EQ(m_engine->joinChannel("1001", 42), kResultOk);
    ASSERT_TRUE(m_handler.waitFor("onJoinChannelSuccess"));
    m_gateway->kick();
    ASSERT_TRUE(m_handler.waitFor("onWarning"));
    EXPECT_EQ(m_handler.events().back().code, kWarningKicked);
    EXPECT_EQ(m_handler.events().back().text, "being kicked");

    m_gateway->drop();
    EXPECT_FALSE(m_gateway->waitFor(test::isSessionCreate, 2, std::chrono::milliseconds(2000)));
    EXPECT_EQ(m_dispatch->queries().size(), 1u);
    EXPECT_EQ(m_handler.count("onError"), 0);

    EXPECT_EQ(m_engine->leaveChannel(), kResultOk);
    ASSERT_EQ(m_engine->joinChannel("1001", 42), kResultOk);
    ASSERT_TRUE(m_handler.waitFor("onJoinChannelSuccess", 2));
    EXPECT_EQ(m_gateway->count(test::isSessionCreate), 2u);
}

TEST_F(EngineGatewayTest, ARoomOtherThanTheChannelFailsWithoutRetry) {
    start({"--mismatch-room"});
    ASSERT_EQ(m_engine->joinChannel("1001", 42), kResultOk);
    ASSERT_TRUE(m_handler.waitFor("onError"));
    EXPECT_EQ(m_handler.events().back().code, kErrorCreateRoom);
    EXPECT_EQ(m_handler.events().back().text, "Fail to create room");
    EXPECT_FALSE(m_gateway->waitFor(test::isSessionCreate, 2, std::chrono::milliseconds(1500)));
    EXPECT_EQ(m_handler.count("onJoinChannelSuccess"), 0);
}

TEST_F(EngineGatewayTest, ASameIdPublisherGoneIsASignalWarning) {
    start({"--same-uid-destroyed"});
    ASSERT_EQ(m_engine->joinChannel("1001", 42), kResultOk);
    ASSERT_TRUE(m_handler.waitFor("onJoinChannelSuccess"));
    ASSERT_TRUE(m_handler.waitFor("onWarning"));
    const auto events = m_handler.events();
    EXPECT_EQ(events[0].name, "onWarning");
    EXPECT_EQ(events[0].code, kWarningSignal);
    EXPECT_EQ(events[0].text, "signal warning");
}

TEST_F(EngineGatewayTest, ALeaveDuringARetryLeavesNoConnectionBehind) {
    start();
    // The join's request fails; the retry's request is answered late, while the application leaves.
    m_dispatch->setAnswers(R"({"responses":[{"close":true},{"delay":1.5,"json":{"stunServerIp":"127.0.0.1",)"
                           R"("stunServerPort":3478,"signalServerIp":"127.0.0.1","signalServerPort":)" +
                           std::to_string(m_gateway->port()) + "}}]}");
    ASSERT_EQ(m_engine->joinChannel("1001", 42), kResultOk);
    ASSERT_TRUE(m_dispatch->waitForQueries(2));
    EXPECT_EQ(m_engine->leaveChannel(), kResultOk);
    EXPECT_EQ(m_handler.count("onLeaveChannel"), 1);
    // Whatever the retry sent went before the leave returned; nothing follows it.
    const auto any = [](const Json::Value&) { return true; };
    const size_t received = m_gateway->count(any);
    EXPECT_FALSE(m_gateway->waitFor(any, received + 1, std::chrono::milliseconds(2000)));
    EXPECT_EQ(m_handler.count("onJoinChannelSuccess"), 0);
    EXPECT_EQ(m_handler.count("onError"), 0);
}

// Input no gateway should send: text that is not JSON (nested past any sane depth too), JSON of the
// wrong shape, replies to transactions nobody asked for or that were answered already, then one event
// of 10 MiB. Each is logged and dropped, or the message ends the connection; either way the engine
// survives and the line goes on (a push still comes through, on this connection or the next).
TEST_F(EngineGatewayTest, BrokenGatewayInputIsLoggedAndTheLineGoesOn) {
    start();
    ASSERT_EQ(m_engine->setLogFile((m_dir + "/sdk.log").c_str()), kResultOk);
    ASSERT_EQ(m_engine->joinChannel("1001", 42), kResultOk);
    ASSERT_TRUE(m_handler.waitFor("onJoinChannelSuccess"));

    ASSERT_TRUE(m_gateway->sendBroken("hostile"));
    const RtmpStreamConfig push{kPushUrl, 96000, 44100, 2, 3};
    ASSERT_EQ(m_engine->addPushRtmpStreamUrl(push), kResultOk);
    ASSERT_TRUE(m_handler.waitFor("onRPSAddSuccess")) << "the line goes on after the broken input";
    EXPECT_EQ(m_handler.count("onJoinChannelSuccess"), 1) << "nothing of it takes the connection down";

    // Taken whole, the push asked for again succeeds on this connection; refused as too long, the
    // message ends the connection and the push is renewed by itself after the reconnection.
    ASSERT_TRUE(m_gateway->sendBroken("huge"));
    const int again = m_engine->addPushRtmpStreamUrl(push);
    EXPECT_TRUE(again == kResultOk || again == kResultFailed) << again;
    ASSERT_TRUE(m_handler.waitFor("onRPSAddSuccess", 2)) << "the line goes on after the huge message";
    EXPECT_EQ(m_handler.count("onError"), 0);

    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
    std::ifstream in(m_dir + "/sdk.log");
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_NE(log.str().find("Fail to parse json: not json at all"), std::string::npos);
    EXPECT_NE(log.str().find("missing handle 123456789"), std::string::npos);
    EXPECT_EQ(m_engine->leaveChannel(), kResultOk);
}

}  // namespace
}  // namespace qxrtc
