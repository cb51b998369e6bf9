// The engine against the real Janus gateway behind tools/gateway, inside the private network namespace
// that tests/support/in_netns.sh makes (Janus and WebRTC never use loopback for media): a join reaches
// "webrtcup" and onJoinChannelSuccess with the id Janus gave; a guest on aiortc (tools/guest) arrives,
// receives our audio and leaves; Janus killed and started again makes the engine join again by itself,
// and a push to an RTMP server (tools/gateway/rtmp_server.py) is asked for again after that join; a kick
// from the gateway stops every reconnection; leaveChannel and release called inside the audio frame
// observer are refused on both audio threads.
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "dispatch_service_process.h"
#include "recording_handler.h"
#include "sdk/engine/quexon_rtc_engine_impl.h"
#include "tool_process.h"

namespace qxrtc {
namespace {

using test::DispatchServiceProcess;
using test::RecordingHandler;
using test::ToolProcess;

// The namespace's first veth end, where the front and Janus listen.
constexpr const char* kAddress = "198.18.0.1";
// The engine's channel and the guest's room are both this value, which is what makes the two meet.
constexpr const char* kRoom = "1234";

// The parse result is not reported. Callers pass lines that hold a JSON object and read single
// fields; a field that is absent reads as null, which converts to 0 or an empty string.
Json::Value parseLine(const std::string& line) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream text(line);
    Json::parseFromStream(builder, text, &value, &errors);
    return value;
}

// A frame observer that calls leaveChannel at its first frame of each direction and release at the
// second, and keeps what they returned (1 until called).
class CallingFrameObserver final : public IAudioFrameObserver {
public:
    // Only a reference is kept, so the engine has to outlive the observer.
    explicit CallingFrameObserver(IRtcEngine& engine) : m_engine(engine) {}

    bool onRecordAudioFrame(RtcAudioFrame& /*frame*/) override {
        // Each direction hands over its own counter and results, so the capture and render threads
        // share no plain data.
        call(m_recordFrames, m_recordLeave, m_recordRelease);
        return true;
    }
    bool onPlaybackAudioFrame(RtcAudioFrame& /*frame*/) override {
        call(m_playbackFrames, m_playbackLeave, m_playbackRelease);
        return true;
    }

    // Looking at the two release results is enough: a direction calls release only at its second
    // frame, after its leave result was stored.
    bool done() const { return m_recordRelease.load() != 1 && m_playbackRelease.load() != 1; }

    // Written on the audio threads and read on the test thread, hence atomic.
    std::atomic<int> m_recordLeave{1};
    std::atomic<int> m_recordRelease{1};
    std::atomic<int> m_playbackLeave{1};
    std::atomic<int> m_playbackRelease{1};

private:
    void call(int& frames, std::atomic<int>& leave, std::atomic<int>& release) {
        // Frame 1 tries leave, frame 2 tries release, and from frame 3 on the counter grows with
        // no further call.
        ++frames;
        if (frames == 1) {
            leave.store(m_engine.leaveChannel());
        } else if (frames == 2) {
            release.store(m_engine.release());
        }
    }

    IRtcEngine& m_engine;
    int m_recordFrames = 0;    // capture thread only
    int m_playbackFrames = 0;  // render thread only
};

// Gives each test its own gateway with Janus, dispatch service and data folder, while the engine
// is the shared instance that SetUp initialises and TearDown releases. The guest is started only
// by the tests that need a second participant.
class EngineJanusTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* iface = std::getenv("TANDREL_NETNS_IFACE");
        // A fatal failure in SetUp skips the test body but still runs TearDown, which therefore
        // has to cope with members that were never set.
        ASSERT_NE(iface, nullptr) << "run this through tests/support/in_netns.sh";
        m_dir = test::makeTempDir();
        ::setenv("XDG_DATA_HOME", (m_dir + "/data").c_str(), 1);
        ::setenv("QXRTC_AUDIO", "file", 1);
        m_gateway = std::make_unique<ToolProcess>(
            "tools/gateway/gateway.py",
            std::vector<std::string>{"--start-janus", "--address", kAddress, "--iface", iface, "--record",
                                     m_dir + "/gateway.jsonl"},
            "\"ready\"");
        ASSERT_TRUE(m_gateway->running()) << "the gateway front with its Janus did not start";
        // The port is known only from the ready line, so the gateway must be running before the
        // dispatch answer and the guest's URL can be built.
        m_port = parseLine(m_gateway->readyLine())["port"].asInt();
        // The answer sends the engine to the gateway front on the namespace address. The main and
        // the fallback dispatch URL both name this one service, so a retry through either gets the
        // same answer.
        m_dispatch = std::make_unique<DispatchServiceProcess>(
            std::string(R"({"responses":[{"json":{"stunServerIp":")") + kAddress +
            R"(","stunServerPort":3478,"signalServerIp":")" + kAddress + R"(","signalServerPort":)" +
            std::to_string(m_port) + "}}]}");
        ASSERT_TRUE(m_dispatch->running());
        ::setenv("QXRTC_DISPATCH_URL", m_dispatch->url().c_str(), 1);
        ::setenv("QXRTC_DISPATCH_FALLBACK_URL", m_dispatch->url().c_str(), 1);
        m_engine = QuexonRtcEngineImpl::instance();
        // The handler is a fixture member, so it is still alive when TearDown releases the engine
        // that calls it.
        EngineContext context{&m_handler, "app"};
        ASSERT_EQ(m_engine->initialize(context), kResultOk);
    }

    void TearDown() override {
        // Still null when SetUp stopped before it reached the engine.
        if (m_engine != nullptr) {
            // The engine goes first, while the gateway it talks to is still up. The folder goes
            // last, because the gateway's record and the guest's recordings are written into it.
            m_engine->release();
        }
        m_guest.reset();
        m_gateway.reset();
        m_dispatch.reset();
        test::removeTree(m_dir);
    }

    // Nothing is asserted here; the calling test checks running() before it reads the ready line.
    void startGuest() {
        m_guest = std::make_unique<ToolProcess>(
            "tools/guest/guest.py",
            std::vector<std::string>{"--url", std::string("ws://") + kAddress + ":" + std::to_string(m_port),
                                     "--room", kRoom, "--display", "guest", "--tone", "660", "--record-dir",
                                     m_dir},
            "\"joined\"");
    }

    std::string m_dir;
    RecordingHandler m_handler;
    std::unique_ptr<ToolProcess> m_gateway;
    std::unique_ptr<DispatchServiceProcess> m_dispatch;
    std::unique_ptr<ToolProcess> m_guest;
    QuexonRtcEngineImpl* m_engine = nullptr;
    int m_port = 0;
};

TEST_F(EngineJanusTest, AGuestArrivesHearsUsAndLeaves) {
    ASSERT_EQ(m_engine->joinChannel(kRoom, 0), kResultOk);
    ASSERT_TRUE(m_handler.waitFor("onJoinChannelSuccess", 1, std::chrono::seconds(30)));
    // Reading front() relies on the join success being the first callback recorded.
    const int64_t ownId = m_handler.events().front().code;
    EXPECT_NE(ownId, 0) << "the id Janus chose, not the 0 we asked with";

    startGuest();
    ASSERT_TRUE(m_guest->running());
    const int64_t guestId = parseLine(m_guest->readyLine())["id"].asInt64();
    ASSERT_TRUE(m_handler.waitFor("onUserJoined", 1, std::chrono::seconds(30)));
    // The loop checks every arrival, so a second participant with another id would fail the test
    // too.
    for (const auto& event : m_handler.events()) {
        if (event.name == "onUserJoined") {
            EXPECT_EQ(event.code, guestId);
        }
    }
    // The guest must report this before it is told to leave. The id in the line is our own, which
    // ties the received audio to the engine's publisher.
    const auto recording = m_guest->waitForLine("\"recording\"", std::chrono::seconds(30));
    ASSERT_TRUE(recording.has_value()) << "the guest receives our audio";
    EXPECT_EQ(parseLine(*recording)["id"].asInt64(), ownId);

    m_guest->send("leave");
    ASSERT_TRUE(m_handler.waitFor("onUserOffline", 1, std::chrono::seconds(30)));
    for (const auto& event : m_handler.events()) {
        if (event.name == "onUserOffline") {
            EXPECT_EQ(event.code, guestId);
            EXPECT_EQ(event.text, "0");
        }
    }
    EXPECT_EQ(m_engine->leaveChannel(), kResultOk);
}

TEST_F(EngineJanusTest, JanusRestartedDuringTheCallIsJoinedAgain) {
    ASSERT_EQ(m_engine->joinChannel(kRoom, 4242), kResultOk);
    ASSERT_TRUE(m_handler.waitFor("onJoinChannelSuccess", 1, std::chrono::seconds(30)));
    EXPECT_EQ(m_handler.events().front().code, 4242);

    // Taken before the command is sent, so that the wait looks only at output from here on and an
    // earlier line cannot satisfy it.
    const size_t before = m_gateway->lineCount();
    m_gateway->send("kill_janus");
    ASSERT_TRUE(m_gateway->waitForLine("\"kill_janus\"", std::chrono::seconds(20), before).has_value());
    // Counted anew once the kill is confirmed, so the next wait begins after that confirmation.
    const size_t killed = m_gateway->lineCount();
    m_gateway->send("start_janus");
    ASSERT_TRUE(m_gateway->waitForLine("\"start_janus\"", std::chrono::seconds(30), killed).has_value());

    // Occurrences are counted from the start of the test: the first success is the original join
    // and the second can only come after the restart.
    ASSERT_TRUE(m_handler.waitFor("onJoinChannelSuccess", 2, std::chrono::seconds(60)));
    EXPECT_EQ(m_handler.events().back().code, 4242);
    // The outage itself must stay silent towards the application: attempts made while Janus is
    // down raise no error.
    EXPECT_EQ(m_handler.count("onError"), 0);
    EXPECT_EQ(m_engine->leaveChannel(), kResultOk);
}

TEST_F(EngineJanusTest, ThePushIsAddedRenewedAfterAJanusRestartAndRemoved) {
    ToolProcess rtmp("tools/gateway/rtmp_server.py", {"--address", kAddress}, "\"ready\"");
    ASSERT_TRUE(rtmp.running()) << "the RTMP server did not start";
    const std::string url = parseLine(rtmp.readyLine())["url"].asString() + "/room1234";

    ASSERT_EQ(m_engine->joinChannel(kRoom, 4242), kResultOk);
    ASSERT_TRUE(m_handler.waitFor("onJoinChannelSuccess", 1, std::chrono::seconds(30)));
    // The config holds a bare pointer into url, which stays alive until the end of the test and so
    // also covers the renewal.
    const RtmpStreamConfig push{url.c_str(), 128000, 48000, 1, 1};
    ASSERT_EQ(m_engine->addPushRtmpStreamUrl(push), kResultOk);
    ASSERT_TRUE(m_handler.waitFor("onRPSAddSuccess", 1, std::chrono::seconds(30)));

    const size_t before = m_gateway->lineCount();
    m_gateway->send("kill_janus");
    ASSERT_TRUE(m_gateway->waitForLine("\"kill_janus\"", std::chrono::seconds(20), before).has_value());
    const size_t killed = m_gateway->lineCount();
    m_gateway->send("start_janus");
    ASSERT_TRUE(m_gateway->waitForLine("\"start_janus\"", std::chrono::seconds(30), killed).has_value());
    ASSERT_TRUE(m_handler.waitFor("onJoinChannelSuccess", 2, std::chrono::seconds(60)));
    // The test makes no second add call, so a second success can come only from the engine
    // renewing the push after it joined again.
    ASSERT_TRUE(m_handler.waitFor("onRPSAddSuccess", 2, std::chrono::seconds(30))) << "sent again by itself";

    ASSERT_EQ(m_engine->removePushRtmpStreamUrl(), kResultOk);
    ASSERT_TRUE(m_handler.waitFor("onRPSRemoveSuccess", 1, std::chrono::seconds(30)));
    // Covers the whole run: the add, the renewal and the removal.
    EXPECT_EQ(m_handler.count("onRPSError"), 0);
    EXPECT_EQ(m_engine->leaveChannel(), kResultOk);
}

TEST_F(EngineJanusTest, BeingKickedStopsTheReconnection) {
    ASSERT_EQ(m_engine->joinChannel(kRoom, 4242), kResultOk);
    ASSERT_TRUE(m_handler.waitFor("onJoinChannelSuccess", 1, std::chrono::seconds(30)));
    m_gateway->send("kick");
    ASSERT_TRUE(m_handler.waitFor("onWarning", 1, std::chrono::seconds(20)));
    EXPECT_EQ(m_handler.events().back().code, kWarningKicked);
    // Both waits below search from this point. The "closed" line proves that the drop took place,
    // and a "connected" line would count even if it came right behind it.
    const size_t before = m_gateway->lineCount();
    m_gateway->send("drop");
    ASSERT_TRUE(m_gateway->waitForLine("\"closed\"", std::chrono::seconds(20), before).has_value());
    EXPECT_FALSE(m_gateway->waitForLine("\"connected\"", std::chrono::seconds(3), before).has_value())
        << "no reconnection after a kick";
    // Still the one success of the original join.
    EXPECT_EQ(m_handler.count("onJoinChannelSuccess"), 1);
    EXPECT_EQ(m_engine->leaveChannel(), kResultOk);
}

TEST_F(EngineJanusTest, LeaveAndReleaseInsideTheFrameObserverAreRefused) {
    ASSERT_EQ(m_engine->joinChannel(kRoom, 4242), kResultOk);
    ASSERT_TRUE(m_handler.waitFor("onJoinChannelSuccess", 1, std::chrono::seconds(30)));
    // The guest sends a tone, which gives the engine remote audio to play and so frames for the
    // playback direction.
    startGuest();
    ASSERT_TRUE(m_guest->running());
    ASSERT_TRUE(m_handler.waitFor("onUserJoined", 1, std::chrono::seconds(30)));
    // Lives on the stack, so it is unregistered below before it goes out of scope.
    CallingFrameObserver observer(*m_engine);
    ASSERT_EQ(m_engine->registerAudioFrameObserver(&observer), kResultOk);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Ends early once both directions have made their calls. If the 30 seconds run out, a result
    // that was never stored is still 1 and fails its comparison below.
    while (!observer.done() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(m_engine->registerAudioFrameObserver(nullptr), kResultOk);
    EXPECT_EQ(observer.m_recordLeave.load(), kResultFailed);
    EXPECT_EQ(observer.m_recordRelease.load(), kResultFailed);
    EXPECT_EQ(observer.m_playbackLeave.load(), kResultFailed);
    EXPECT_EQ(observer.m_playbackRelease.load(), kResultFailed);
    // The refused calls must leave no trace: no leave callback so far, and the application's own
    // leave afterwards succeeds and raises exactly one.
    EXPECT_EQ(m_handler.count("onLeaveChannel"), 0);
    EXPECT_EQ(m_engine->leaveChannel(), kResultOk);
    EXPECT_EQ(m_handler.count("onLeaveChannel"), 1);
}

}  // namespace
}  // namespace qxrtc
