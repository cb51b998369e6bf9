// The engine's reaction to the signalling client's events, end to end over the scripted gateway: a
// join through the dispatch stand-in reaches the gateway, and the room check, a kick and the push
// results come back to the application's handler with the public codes and texts, and a message above
// the size limit leads to a new connection.
#include <gtest/gtest.h>
#include <json/json.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "child_process.h"
#include "fake_gateway.h"
#include "qxrtc/qxrtc.h"
#include "sdk/engine/quexon_rtc_engine_impl.h"
#include "sdk/signal/quexon_websocket.h"

namespace qxrtc {
namespace {

using namespace std::chrono_literals;

// Runs the real engine against a dispatch service and a gateway that are both child processes, and
// checks what the application's handler hears. SetUp writes the dispatch answer that names the
// gateway's port and initialises the engine; joinUntilRoomCreated then plays the gateway's side up
// to the room reply, and each test continues from there. The handler calls are recorded as text
// under a mutex, so a test can wait for a call made on another thread.
class RecordingApplication : public IRtcEngineEventHandler {
public:
    void onWarning(int warn, const char* message) override {
        record("onWarning(" + std::to_string(warn) + "," + message + ")");
    }
    void onError(int error, const char* message) override {
        record("onError(" + std::to_string(error) + "," + message + ")");
    }
    void onRPSAddSuccess() override { record("onRPSAddSuccess()"); }
    void onRPSRemoveSuccess() override { record("onRPSRemoveSuccess()"); }
    void onRPSError(int code) override { record("onRPSError(" + std::to_string(code) + ")"); }

    // Searches all calls recorded so far, so a call that came before the wait also counts. Gives
    // up after 10 s with false.
    bool waitFor(const std::string& call) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(
            lock, 10s, [&] { return std::find(m_calls.begin(), m_calls.end(), call) != m_calls.end(); });
    }
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    void record(std::string call) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back(std::move(call));
        }
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_calls;
};

// Empty when no message came or it has no transaction: jsoncpp reads a missing member as null, and
// null as an empty string.
std::string transactionOf(const std::optional<std::string>& message) {
    if (!message) {
        return {};
    }
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    reader->parse(message->data(), message->data() + message->size(), &value, &errors);
    return value["transaction"].asString();
}

class EngineSignalTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/signal_engine_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
        setenv("QXRTC_AUDIO", "file", 1);

        Json::Value answer;
        answer["stunServerIp"] = "127.0.0.1";
        answer["stunServerPort"] = "3478";
        answer["signalServerIp"] = "127.0.0.1";
        // The gateway member is already running here, since fixture members are built before
        // SetUp, so its real port can go into the answer.
        answer["signalServerPort"] = std::to_string(m_gateway.port());
        answer["channelId"] = "077";
        Json::Value answers;
        answers["responses"][0]["json"] = answer;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the service starts.
        std::ofstream(m_dir / "answers.json") << answers;
        m_dispatch = std::make_unique<test::ChildProcess>(std::vector<std::string>{
            TANDREL_PYTHON, std::string(TANDREL_SOURCE_DIR) + "/tools/services/dispatch_service.py", "--port",
            "0", "--answers", (m_dir / "answers.json").string(), "--lifetime", "120"});
        const std::optional<std::string> ports = m_dispatch->readLine();
        // The service reports its port in its first line; for "PORTS 40123" the six characters of
        // the prefix are cut and the URL ends in 40123.
        ASSERT_TRUE(ports && ports->rfind("PORTS ", 0) == 0);
        const std::string url = "http://127.0.0.1:" + ports->substr(6);
        setenv("QXRTC_DISPATCH_URL", url.c_str(), 1);
        setenv("QXRTC_DISPATCH_FALLBACK_URL", url.c_str(), 1);

        m_engine = QuexonRtcEngineImpl::instance();
        ASSERT_EQ(m_engine->initialize(EngineContext{&m_application, "signal-test"}), 0);
    }

    void TearDown() override {
        // GoogleTest calls TearDown even after a failed assertion in SetUp, when there may be no
        // engine yet. The engine is released before the dispatch process and the handler go away.
        if (m_engine != nullptr) {
            m_engine->leaveChannel();
            m_engine->release();
        }
        m_dispatch.reset();
        std::filesystem::remove_all(m_dir);
    }

    // Joins the room "077" up to the gateway's reply to the room creation.
    void joinUntilRoomCreated(const std::string& createReplyData) {
        ASSERT_EQ(m_engine->joinChannel("077", 5), 0);
        ASSERT_TRUE(m_gateway.waitConnected().has_value());
        // Each reply must echo the id of the request just read, and in this order: session 5001,
        // handle 6001, then the room. The raw string ends just before the id and a second one
        // starts after it.
        std::string t = transactionOf(m_gateway.nextMessage());
        m_gateway.send(R"({"janus":"success","transaction":")" + t + R"(","data":{"id":5001}})");
        t = transactionOf(m_gateway.nextMessage());
        m_gateway.send(R"({"janus":"success","transaction":")" + t + R"(","data":{"id":6001}})");
        t = transactionOf(m_gateway.nextMessage());
        ASSERT_FALSE(t.empty());
        m_gateway.send(R"({"janus":"success","transaction":")" + t + R"(","plugindata":{"data":)" +
                       createReplyData + "}}");
    }

    std::filesystem::path m_dir;
    test::FakeGateway m_gateway;
    std::unique_ptr<test::ChildProcess> m_dispatch;
    RecordingApplication m_application;
    IRtcEngine* m_engine = nullptr;
};

TEST_F(EngineSignalTest, ARoomOtherThanTheChannelFailsTheJoin) {
    joinUntilRoomCreated(R"({"videoroom":"created","room":77})");
    // The channel 077 and the reply's room 77 are equal as numbers but differ as text, and the
    // join fails.
    ASSERT_TRUE(m_application.waitFor("onError(14,Fail to create room)"));
}

TEST_F(EngineSignalTest, BeingKickedAndPushResultsReachTheApplication) {
    joinUntilRoomCreated(R"({"videoroom":"event","error_code":427,"error":"exists"})");
    // The join request follows the accepted room.
    ASSERT_FALSE(transactionOf(m_gateway.nextMessage()).empty());
    // Left open inside data, so each message below adds its own members and closes three braces.
    const std::string push =
        R"({"janus":"event","sender":6001,"plugindata":{"data":{"videoroom":"pushstream",)";
    m_gateway.send(push + R"("configured":"add_ok","psUrl":"rtmp://198.18.0.9/live"}}})");
    m_gateway.send(push + R"("configured":"add_nok"}}})");
    m_gateway.send(push + R"("configured":"remove_ok"}}})");
    m_gateway.send(R"({"janus":"being_kicked","session_id":5001})");
    // The kick is sent last, so once it is heard the push results before it must be in the list as
    // well.
    ASSERT_TRUE(m_application.waitFor("onWarning(2002,being kicked)"));
    EXPECT_EQ(m_application.calls(),
              (std::vector<std::string>{"onRPSAddSuccess()", "onRPSError(402)", "onRPSRemoveSuccess()",
                                        "onWarning(2002,being kicked)"}));
}

// A gateway message above the limit is a connection failure like any other: the engine connects again.
TEST_F(EngineSignalTest, AMessageAboveTheLimitMakesTheEngineConnectAgain) {
    joinUntilRoomCreated(R"({"videoroom":"event","error_code":427,"error":"exists"})");
    ASSERT_FALSE(transactionOf(m_gateway.nextMessage()).empty());
    // One byte more than the limit; spaces are enough, as the size alone is tested.
    m_gateway.send(std::string(QuexonWebsocket::kMaxMessageSize + 1, ' '));
    ASSERT_TRUE(m_gateway.waitClosed());
    // The count covers all connections since the gateway started, so the second one is the new
    // attempt.
    EXPECT_TRUE(m_gateway.waitConnected(2, 30s).has_value());
}

}  // namespace
}  // namespace qxrtc
