// The engine against a scripted gateway (fake_janus.py) found through the dispatch stand-in: the join
// success with the id the gateway confirmed, the push and its renewal after a reconnection, being
// kicked, the room mismatch and the same-id warning; a leave or release that ends the line for good,
// the connections a series of retries keeps, engine calls from inside callbacks, a publisher announced
// twice, and a gateway sending broken input.
#include <gtest/gtest.h>
#include <json/value.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dispatch_service_process.h"
#include "engine_probe.h"
#include "fake_janus_process.h"
#include "platform/system/executable_path.h"
#include "recording_handler.h"
#include "sdk/engine/quexon_rtc_engine_impl.h"

namespace qxrtc {
namespace {

using test::DispatchServiceProcess;
using test::EngineProbe;
using test::FakeJanusProcess;
using test::RecordingHandler;

constexpr const char* kPushUrl = "rtmp://127.0.0.1/live/room1001";

bool isAnyMessage(const Json::Value&) { return true; }

// Polls `condition` until it holds or `limit` has passed.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool isSubscriberJoin(const Json::Value& message, int feed) {
    const Json::Value& body = message["body"];
    return body["request"] == "join" && body["ptype"] == "subscriber" && body["feed"] == feed;
}

bool isPublisherConfigure(const Json::Value& message) {
    return message["body"]["request"] == "configure" && message.isMember("jsep");
}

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
        if (m_engine != nullptr && QuexonRtcEngineImpl::current() == m_engine) {
            m_engine->release();
        }
        m_gateway.reset();
        m_dispatch.reset();
        test::removeTree(m_dir);
    }

    // The engine's default log file so far.
    std::string sdkLog() const {
        spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
        const std::string name =
            platform::processNameOf(platform::executablePath().value_or("")).value_or("");
        std::ifstream in(m_dir + "/data/Quexon/" + name + "/qxrtc.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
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

// A leave or a release on the application's thread while a retry waits for its dispatch answer: the
// answer comes after the line was given up, so the gateway never hears from the engine. (Counting what
// arrived after the leave returned would race: what the engine wrote before it may be recorded later.)
class EngineRetryEndTest : public EngineGatewayTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EngineRetryEndTest, NothingReachesTheGatewayAfterTheLineEnds) {
    start();
    // The join's request fails; the retry's request is answered late, after the line ended.
    m_dispatch->setAnswers(R"({"responses":[{"close":true},{"delay":2.0,"json":{"stunServerIp":"127.0.0.1",)"
                           R"("stunServerPort":3478,"signalServerIp":"127.0.0.1","signalServerPort":)" +
                           std::to_string(m_gateway->port()) + "}}]}");
    ASSERT_EQ(m_engine->joinChannel("1001", 42), kResultOk);
    ASSERT_TRUE(m_dispatch->waitForQueries(2));
    if (std::string(GetParam()) == "leave") {
        EXPECT_EQ(m_engine->leaveChannel(), kResultOk);
        EXPECT_EQ(m_handler.count("onLeaveChannel"), 1);
    } else {
        EXPECT_EQ(m_engine->release(), kResultOk);
        m_engine = nullptr;
    }
    EXPECT_FALSE(m_gateway->waitFor(isAnyMessage, 1, std::chrono::milliseconds(3000)));
    // The late answer is not acted on at all: no connection is even started.
    EXPECT_EQ(sdkLog().find("QuexonRtcEngineImpl::doConnection"), std::string::npos);
    EXPECT_EQ(m_dispatch->queries().size(), 2u);
    EXPECT_EQ(m_handler.count("onJoinChannelSuccess"), 0);
    EXPECT_EQ(m_handler.count("onError"), 0);
}

INSTANTIATE_TEST_SUITE_P(LeaveAndRelease, EngineRetryEndTest, ::testing::Values("leave", "release"));

// Signalling works, media never comes up: every attempt reaches "joined" and the gateway then drops the
// connection. A leave from inside onConnectionLost (the ninth attempt, on the message thread) ends the
// line: that attempt connects no more, and nothing follows.
TEST_F(EngineGatewayTest, ALeaveFromOnConnectionLostEndsTheLine) {
    start({"--no-media", "--drop-when-configured"});
    std::atomic<int> leaveResult{1};  // written on the message thread
    size_t sessionsBefore = 0;
    size_t queriesBefore = 0;
    m_handler.reactTo("onConnectionLost", [&] {
        // The dropped attempt's messages were all recorded before the gateway closed it.
        sessionsBefore = m_gateway->count(test::isSessionCreate);
        queriesBefore = m_dispatch->queries().size();
        leaveResult.store(m_engine->leaveChannel());
    });
    ASSERT_EQ(m_engine->joinChannel("1001", 42), kResultOk);
    ASSERT_TRUE(m_handler.waitFor("onLeaveChannel", 1, std::chrono::seconds(60)));
    ASSERT_TRUE(eventually([&] { return leaveResult.load() != 1; }));
    EXPECT_EQ(leaveResult.load(), kResultOk);
    const auto events = m_handler.events();
    EXPECT_EQ(events.back().name, "onLeaveChannel");
    EXPECT_EQ(events.back().thread, "QxMsgThread");
    EXPECT_GE(sessionsBefore, 8u);
    EXPECT_FALSE(
        m_gateway->waitFor(test::isSessionCreate, sessionsBefore + 1, std::chrono::milliseconds(2000)));
    EXPECT_EQ(m_dispatch->queries().size(), queriesBefore);
    EXPECT_EQ(m_handler.count("onLeaveChannel"), 1);
    EXPECT_EQ(m_handler.count("onJoinChannelSuccess"), 0);
    EXPECT_EQ(EngineProbe::connectionCount(*m_engine), 0u);
    EXPECT_EQ(m_engine->leaveChannel(), kResultFailed) << "not in channel";
}

// The same outage with another publisher in the room, twenty attempts: each one closes what the one
// before opened, so the engine never holds more than its publisher and the one feed.
TEST_F(EngineGatewayTest, RetriesKeepOneConnectionPerPublisherAndFeed) {
    start({"--no-media", "--drop-when-configured", "--publishers", "77"});
    ASSERT_EQ(m_engine->joinChannel("1001", 42), kResultOk);
    size_t most = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (m_gateway->count(test::isSessionCreate) < 20 && std::chrono::steady_clock::now() < deadline) {
        most = std::max(most, EngineProbe::connectionCount(*m_engine));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LE(most, 2u) << "most connections held at once";
    ASSERT_GE(m_gateway->count(test::isSessionCreate), 20u);
    EXPECT_GE(m_gateway->count([](const Json::Value& m) { return isSubscriberJoin(m, 77); }), 19u);
    EXPECT_LE(EngineProbe::connectionCount(*m_engine), 2u);
    EXPECT_EQ(m_engine->leaveChannel(), kResultOk);
    EXPECT_EQ(EngineProbe::connectionCount(*m_engine), 0u);
}

// A connection of an earlier session that reports an ICE failure late leaves the current session alone;
// the current session's own failure still reconnects.
TEST_F(EngineGatewayTest, AnEarlierSessionsIceFailureLeavesTheCurrentSessionAlone) {
    start();
    ASSERT_EQ(m_engine->joinChannel("1001", 42), kResultOk);
    ASSERT_TRUE(m_handler.waitFor("onJoinChannelSuccess"));
    m_gateway->drop();
    ASSERT_TRUE(m_handler.waitFor("onJoinChannelSuccess", 2));
    const auto configures = [&] {
        std::vector<uint64_t> handles;
        for (const Json::Value& message : m_gateway->messages()) {
            if (isPublisherConfigure(message)) {
                handles.push_back(message["handle_id"].asUInt64());
            }
        }
        return handles;
    }();
    ASSERT_EQ(configures.size(), 2u);
    EngineProbe::iceFailed(*m_engine, configures[0]);
    EXPECT_FALSE(m_gateway->waitFor(test::isSessionCreate, 3, std::chrono::milliseconds(1500)));
    EngineProbe::iceFailed(*m_engine, configures[1]);
    EXPECT_TRUE(m_gateway->waitFor(test::isSessionCreate, 3));
    EXPECT_TRUE(m_handler.waitFor("onJoinChannelSuccess", 3));
}

// leaveChannel and release called by the application inside a callback, on each thread that raises
// callbacks; the public header names the outcome per thread.
struct CallbackCall {
    const char* event;        // the callback that makes the call
    const char* call;         // "leave" or "release"
    int result;               // what the call returns there
    const char* leaveThread;  // where onLeaveChannel arrives, or null for no leave
};

void PrintTo(const CallbackCall& c, std::ostream* out) { *out << c.call << " in " << c.event; }

class EngineCallbackCallTest : public EngineGatewayTest,
                               public ::testing::WithParamInterface<CallbackCall> {};

TEST_P(EngineCallbackCallTest, IsCarriedOutOrRefusedWithoutHarm) {
    const CallbackCall& c = GetParam();
    const bool lossOfMedia = std::string(c.event) == "onConnectionLost";
    start(lossOfMedia ? std::vector<std::string>{"--no-media", "--drop-when-configured"}
                      : std::vector<std::string>{});
    const bool leave = std::string(c.call) == "leave";
    std::atomic<int> result{1};  // written on the callback's thread
    m_handler.reactTo(c.event, [&] { result.store(leave ? m_engine->leaveChannel() : m_engine->release()); });
    if (std::string(c.event) == "onAudioVolumeIndication") {
        ASSERT_EQ(m_engine->enabelAudioVolumeIndication(200, 3), kResultOk);
    }
    ASSERT_EQ(m_engine->joinChannel("1001", 42), kResultOk);
    if (std::string(c.event) == "onLeaveChannel") {
        ASSERT_TRUE(m_handler.waitFor("onJoinChannelSuccess"));
        ASSERT_EQ(m_engine->leaveChannel(), kResultOk);
    }
    ASSERT_TRUE(m_handler.waitFor(c.event, 1, std::chrono::seconds(60)));
    ASSERT_TRUE(eventually([&] { return result.load() != 1; }));
    EXPECT_EQ(result.load(), c.result);
    if (!leave && result.load() == kResultOk) {
        EXPECT_EQ(QuexonRtcEngineImpl::current(), nullptr);
        m_engine = nullptr;
        return;
    }
    if (c.leaveThread != nullptr) {
        ASSERT_TRUE(m_handler.waitFor("onLeaveChannel"));
        for (const auto& event : m_handler.events()) {
            if (event.name == "onLeaveChannel") {
                EXPECT_EQ(event.thread, c.leaveThread);
            }
        }
        EXPECT_EQ(m_engine->leaveChannel(), kResultFailed) << "not in channel";
    } else {
        // Refused: the line goes on and the application's own leave ends it.
        EXPECT_EQ(m_engine->leaveChannel(), kResultOk);
        EXPECT_EQ(m_handler.count("onLeaveChannel"), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachThread, EngineCallbackCallTest,
    ::testing::Values(CallbackCall{"onJoinChannelSuccess", "leave", kResultFailed, nullptr},
                      CallbackCall{"onJoinChannelSuccess", "release", kResultFailed, nullptr},
                      CallbackCall{"onConnectionLost", "leave", kResultOk, "QxMsgThread"},
                      CallbackCall{"onConnectionLost", "release", kResultFailed, nullptr},
                      CallbackCall{"onAudioVolumeIndication", "leave", kResultOk, "VolumeIndicatio"},
                      CallbackCall{"onAudioVolumeIndication", "release", kResultFailed, nullptr},
                      CallbackCall{"onLeaveChannel", "release", kResultOk, nullptr}),
    [](const ::testing::TestParamInfo<CallbackCall>& info) {
        return std::string(info.param.event) + "_" + info.param.call;
    });

// A publisher listed in "joined" and again in an event is subscribed once and joins once.
TEST_F(EngineGatewayTest, APublisherAnnouncedTwiceIsSubscribedOnce) {
    start({"--publishers", "77", "--announce-again"});
    ASSERT_EQ(m_engine->joinChannel("1001", 42), kResultOk);
    ASSERT_TRUE(m_handler.waitFor("onUserJoined"));
    EXPECT_FALSE(m_handler.waitFor("onUserJoined", 2, std::chrono::milliseconds(1000)));
    EXPECT_EQ(m_handler.events().back().code, 77);
    // The second announcement came before the first subscription's start, so it was recorded by now.
    ASSERT_TRUE(m_gateway->waitFor([](const Json::Value& m) { return m["body"]["request"] == "start"; }));
    EXPECT_EQ(m_gateway->count([](const Json::Value& m) { return isSubscriberJoin(m, 77); }), 1u);
    EXPECT_EQ(m_gateway->count([](const Json::Value& m) { return m["janus"] == "attach"; }), 2u);
    EXPECT_EQ(EngineProbe::connectionCount(*m_engine), 2u);
}

// Input no gateway should send: text that is not JSON (nested past any sane depth too), JSON of the
// wrong shape, replies to transactions nobody asked for or that were answered already: each is logged
// and dropped, and the line goes on. Then one event of 10 MiB, in one frame: above the 4 MiB limit, it
// ends the connection, and the retry joins again and renews the push by itself.
TEST_F(EngineGatewayTest, BrokenGatewayInputIsLoggedAndTheLineGoesOn) {
    start();
    ASSERT_EQ(m_engine->joinChannel("1001", 42), kResultOk);
    ASSERT_TRUE(m_handler.waitFor("onJoinChannelSuccess"));

    ASSERT_TRUE(m_gateway->sendBroken("hostile"));
    const RtmpStreamConfig push{kPushUrl, 96000, 44100, 2, 3};
    ASSERT_EQ(m_engine->addPushRtmpStreamUrl(push), kResultOk);
    ASSERT_TRUE(m_handler.waitFor("onRPSAddSuccess")) << "the line goes on after the broken input";
    EXPECT_EQ(m_handler.count("onJoinChannelSuccess"), 1) << "nothing of it takes the connection down";

    ASSERT_TRUE(m_gateway->sendBroken("huge"));
    ASSERT_TRUE(m_handler.waitFor("onJoinChannelSuccess", 2)) << "joined again after the huge message";
    ASSERT_TRUE(m_handler.waitFor("onRPSAddSuccess", 2)) << "the push renewed after the huge message";
    EXPECT_EQ(m_handler.count("onError"), 0);

    const std::string log = sdkLog();
    EXPECT_NE(log.find("Fail to parse json: (not JSON, 15 bytes)"), std::string::npos);
    EXPECT_NE(log.find("missing handle 123456789"), std::string::npos);
    EXPECT_NE(log.find("a message above 4194304 bytes ends the connection"), std::string::npos);
    EXPECT_EQ(m_engine->leaveChannel(), kResultOk);
}

}  // namespace
}  // namespace qxrtc
