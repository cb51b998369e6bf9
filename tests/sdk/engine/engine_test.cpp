// The engine core against the dispatch service stand-in: results before initialize, the lifecycle, the
// query a join sends, the retry policy with and without an accepted answer, and the default log file.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dispatch_service_process.h"
#include "loopback_port.h"
#include "platform/system/executable_path.h"
#include "recording_handler.h"
#include "sdk/engine/quexon_rtc_engine_impl.h"
#include "sdk/engine/qx_log.h"
#include "thread_probe.h"

namespace qxrtc {
namespace {

using Clock = std::chrono::steady_clock;
using test::DispatchServiceProcess;
using test::RecordingHandler;

// Drives one engine per test through its public calls and checks return codes, the events a
// recording handler receives, the queries a scripted dispatch process logs and the text of the log
// files. The fixture sets data folder, audio and endpoint variables before any engine exists, and
// since the engine reads its endpoints once, a test that wants its own service redirects them
// before createEngine(). Joins work in the background, so tests wait for an event or a query
// before they look at results. A test that releases the engine itself clears m_engine, which keeps
// TearDown from using the old pointer.
constexpr const char* kFailingAnswers = R"({"responses":[{"close":true}]})";

// Flushes every registered logger first, since lines still buffered would be missing from the
// file. A file that cannot be opened reads as an empty string, so a check that some text is absent
// also passes when the file does not exist.
std::string readFile(const std::string& path) {
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A complete dispatch answer naming a gateway host on a port where nothing listens.
std::string answerFor(const std::string& signalHost, int signalPort, const std::string& extra = "") {
    return R"({"json":{"stunServerIp":"127.0.0.1","stunServerPort":3478,"signalServerIp":")" + signalHost +
           R"(","signalServerPort":)" + std::to_string(signalPort) + extra + "}}";
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = test::makeTempDir();
        // With an empty folder name the paths below would start at the file system root, as
        // "/data".
        ASSERT_FALSE(m_dir.empty());
        ::setenv("XDG_DATA_HOME", (m_dir + "/data").c_str(), 1);
        ::setenv("QXRTC_AUDIO", "file", 1);
        ::unsetenv("QXRTC_AUDIO_INPUT");
        ::unsetenv("QXRTC_AUDIO_OUTPUT");
        // Both endpoints start on ports where nothing listens, so a test that picks no service of
        // its own fails its requests on loopback and does not leave the machine.
        pointDispatchAt("http://127.0.0.1:" + std::to_string(tandrel::test::unusedLoopbackPort()),
                        "http://127.0.0.1:" + std::to_string(tandrel::test::unusedLoopbackPort()));
    }

    void TearDown() override {
        // Release comes before the folder is removed because the engine's log lies inside it. It
        // may also run on an engine that was not initialized, which just reports that.
        if (m_engine != nullptr) {
            m_engine->release();
        }
        test::removeTree(m_dir);
    }

    // Must run before the engine is created: it reads the endpoints once.
    static void pointDispatchAt(const std::string& primary, const std::string& fallback) {
        ::setenv("QXRTC_DISPATCH_URL", primary.c_str(), 1);
        ::setenv("QXRTC_DISPATCH_FALLBACK_URL", fallback.c_str(), 1);
    }

    // Returns the existing engine when there is one, so a second call without a release in between
    // yields the same pointer.
    QuexonRtcEngineImpl* createEngine() {
        m_engine = QuexonRtcEngineImpl::instance();
        return m_engine;
    }

    int initialize(const char* appId = "app") {
        EngineContext context{&m_handler, appId};
        return m_engine->initialize(context);
    }

    // Mirrors the path the engine builds: the XDG_DATA_HOME set in SetUp, then Quexon, then the
    // name of the running test executable. It holds only while that variable keeps its SetUp
    // value.
    std::string defaultLogFile() const {
        const std::string name = platform::processNameOf(*platform::executablePath()).value();
        return m_dir + "/data/Quexon/" + name + "/qxrtc.log";
    }

    std::string m_dir;
    RecordingHandler m_handler;
    QuexonRtcEngineImpl* m_engine = nullptr;
};

TEST_F(EngineTest, ResultsBeforeInitialize) {
    IRtcEngine* engine = createEngine();
    char name[128] = {};
    char guid[128] = {};
    const RtmpStreamConfig push{"rtmp://127.0.0.1/live", 128000, 48000, 1, 1};
    // The calls run in order while the array is built, before the first check, so one wrong result
    // does not keep the others from being tried.
    const std::pair<const char*, int> results[] = {
        {"joinChannel", engine->joinChannel("1001", 42)},
        {"joinChannel null", engine->joinChannel(nullptr, 42)},
        {"leaveChannel", engine->leaveChannel()},
        {"muteLocalAudioStream", engine->muteLocalAudioStream(true)},
        {"muteAllRemoteAudioStreams", engine->muteAllRemoteAudioStreams(true)},
        {"muteRemoteAudioStream", engine->muteRemoteAudioStream(7, true)},
        {"enabelAudioVolumeIndication", engine->enabelAudioVolumeIndication(500, 3)},
        {"setParameters", engine->setParameters(R"({"apm.aec":true})")},
        {"playoutDevices", engine->playoutDevices()},
        {"recordingDevices", engine->recordingDevices()},
        {"playoutDeviceName", engine->playoutDeviceName(0, name, guid)},
        {"recordingDeviceName", engine->recordingDeviceName(0, name, guid)},
        {"setPlayoutDevice index", engine->setPlayoutDevice(uint16_t{0})},
        {"setPlayoutDevice id", engine->setPlayoutDevice("guid")},
        {"setRecordingDevice index", engine->setRecordingDevice(uint16_t{0})},
        {"setRecordingDevice id", engine->setRecordingDevice("guid")},
        {"addPushRtmpStreamUrl", engine->addPushRtmpStreamUrl(push)},
        {"removePushRtmpStreamUrl", engine->removePushRtmpStreamUrl()},
    };
    for (const auto& [operation, result] : results) {
        EXPECT_EQ(result, kResultNotInitialized) << operation;
    }
    // These calls do not depend on initialize, so their results differ from the group above. Their
    // order must match expected[], which is compared by index.
    const std::pair<const char*, int> anyState[] = {
        {"setPlayoutDevice null id", engine->setPlayoutDevice(static_cast<const char*>(nullptr))},
        {"setRecordingDevice null id", engine->setRecordingDevice(static_cast<const char*>(nullptr))},
        {"setAudioProfile", engine->setAudioProfile(1)},
        {"registerAudioFrameObserver", engine->registerAudioFrameObserver(nullptr)},
        {"setLogFilter known", engine->setLogFilter(0x000F)},
        {"setLogFilter unknown", engine->setLogFilter(7)},
        {"setLogFile null", engine->setLogFile(nullptr)},
        {"setLogFile", engine->setLogFile((m_dir + "/early.log").c_str())},
    };
    // Index 5 is the filter value 7 and index 6 the null log file, the two refused with
    // kResultFailed. The null device ids at 0 and 1 give kResultNotAvailable even here, ahead of
    // the check for initialization.
    const int expected[] = {kResultNotAvailable, kResultNotAvailable, 0, 0, 0,
                            kResultFailed,       kResultFailed,       0};
    for (size_t i = 0; i < std::size(anyState); ++i) {
        EXPECT_EQ(anyState[i].second, expected[i]) << anyState[i].first;
    }
    EXPECT_STREQ(engine->getVersion(), "1.1.1");
    // Releasing an engine that was not initialized is reported as such and leaves m_engine usable
    // for TearDown.
    EXPECT_EQ(engine->release(), kResultNotInitialized);
    EXPECT_TRUE(m_handler.events().empty());
}

TEST_F(EngineTest, InitializeChecksItsArgumentsAndRunsOnce) {
    createEngine();
    EXPECT_EQ(initialize(nullptr), kResultInvalidArgument);
    EngineContext noHandler{nullptr, "app"};
    EXPECT_EQ(m_engine->initialize(noHandler), kResultInvalidArgument);
    // The two refused calls must leave no half-initialized state behind: a join still gets the
    // answer of an untouched engine.
    EXPECT_EQ(m_engine->joinChannel("1001", 1), kResultNotInitialized);
    EXPECT_EQ(initialize(), kResultOk);
    // The second call succeeds without starting anything again; the log line checked next is its
    // visible trace.
    EXPECT_EQ(initialize(), kResultOk);
    EXPECT_TRUE(contains(readFile(defaultLogFile()), "[QuexonRtcEngineImpl]: Already init"));
    EXPECT_STREQ(m_engine->getVersion(), "1.1.1");
    // Once initialized, leaving without a join is kResultFailed, no longer kResultNotInitialized.
    EXPECT_EQ(m_engine->leaveChannel(), kResultFailed);
}

TEST_F(EngineTest, ReleaseGivesAFreshEngineAndLeavesNoThread) {
    // A thread run first makes a sanitizer start its own helper thread before the count is taken.
    std::thread([] {}).join();
    const std::vector<std::string> before = tandrel::test::threadNames();
    IRtcEngine* engine = createEngine();
    EXPECT_EQ(QuexonRtcEngineImpl::instance(), engine);
    ASSERT_EQ(initialize(), kResultOk);
    // Shows that initialize does start threads; without this the later comparison with the earlier
    // names would prove nothing.
    EXPECT_GT(tandrel::test::threadNames().size(), before.size());
    EXPECT_EQ(engine->release(), kResultOk);
    m_engine = nullptr;
    // current() reports the engine without creating one, which instance() would do here.
    EXPECT_EQ(QuexonRtcEngineImpl::current(), nullptr);
    // Polls for the earlier set of names, since a finished thread can stay listed by the system
    // for a moment.
    EXPECT_TRUE(tandrel::test::waitForThreadNames(before))
        << "threads now: " << ::testing::PrintToString(tandrel::test::threadNames())
        << ", before: " << ::testing::PrintToString(before);

    IRtcEngine* fresh = createEngine();
    EXPECT_EQ(fresh->joinChannel("1001", 42), kResultNotInitialized);
    // This release does not end the engine: initialize() below goes through m_engine, which is the
    // same object as fresh, and succeeds.
    EXPECT_EQ(fresh->release(), kResultNotInitialized);
    ASSERT_EQ(initialize(), kResultOk);
    EXPECT_EQ(fresh->release(), kResultOk);
    m_engine = nullptr;
}

TEST_F(EngineTest, AJoinSendsItsQuery) {
    DispatchServiceProcess service(R"({"responses":[{"body":"not json"}]})");
    ASSERT_TRUE(service.running());
    pointDispatchAt(service.url(), service.url());
    createEngine();
    ASSERT_EQ(initialize("app"), kResultOk);
    ASSERT_EQ(m_engine->joinChannel("1001", 42), kResultOk);
    ASSERT_TRUE(service.waitForQueries(1));
    EXPECT_EQ(service.queries()[0].target,
              "/?uid=42&rid=1001&version=1.1.1&ssl=0&appid=app&os=win&osinfo=Unknow");
    // The first join still counts while its dispatch answer is unusable, so another room is
    // refused until leaveChannel().
    EXPECT_EQ(m_engine->joinChannel("1002", 43), kResultFailed);
    EXPECT_EQ(m_engine->leaveChannel(), kResultOk);
    // Checked without waiting: the event has to be delivered by the time leaveChannel() returns.
    EXPECT_EQ(m_handler.count("onLeaveChannel"), 1);

    // An empty room id is accepted, unlike a null one, and the query then has no rid parameter at
    // all.
    ASSERT_EQ(m_engine->joinChannel("", 5), kResultOk);
    ASSERT_TRUE(service.waitForQueries(2));
    EXPECT_EQ(service.queries().back().target, "/?uid=5&version=1.1.1&ssl=0&appid=app&os=win&osinfo=Unknow");
}

TEST_F(EngineTest, UnreachableDispatchAlternatesEndpointsThenReportsNoNetwork) {
    DispatchServiceProcess service(kFailingAnswers, 2);
    ASSERT_TRUE(service.running());
    pointDispatchAt(service.url(0), service.url(1));
    createEngine();
    ASSERT_EQ(initialize(), kResultOk);

    const auto start = Clock::now();
    ASSERT_EQ(m_engine->joinChannel("1001", 42), kResultOk);
    ASSERT_TRUE(m_handler.waitFor("onError"));
    // Four requests with three pauses between them must take at least 900 ms, which shows that
    // retries are spaced out and not sent back to back.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900));
    const auto events = m_handler.events();
    // Exactly one event: the failed attempts in between are not reported to the application.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, kErrorNoNetwork);
    EXPECT_EQ(events[0].text, "no network");
    const auto queries = service.queries();
    ASSERT_EQ(queries.size(), 4u);
    // Request i goes to port i % 2, primary first: 0, 1, 0, 1.
    const int expectedPorts[] = {service.port(0), service.port(1), service.port(0), service.port(1)};
    for (size_t i = 0; i < queries.size(); ++i) {
        EXPECT_EQ(queries[i].port, expectedPorts[i]) << "request " << i;
    }
    // Reporting "no network" has already ended the join, so there is nothing to leave and no
    // onLeaveChannel follows.
    EXPECT_EQ(m_engine->leaveChannel(), kResultFailed);
    EXPECT_EQ(m_handler.count("onLeaveChannel"), 0);

    // The count stays at its limit: the next join fails at its first retry, after one request.
    ASSERT_EQ(m_engine->joinChannel("1001", 42), kResultOk);
    ASSERT_TRUE(m_handler.waitFor("onError", 2));
    ASSERT_EQ(service.queries().size(), 5u);
    // One request on top of the earlier four, and it starts at the primary endpoint again.
    EXPECT_EQ(service.queries()[4].port, service.port(0));
}

// Uses the closed ports from SetUp: a refused connection must end a join just as a service that
// hangs up does.
TEST_F(EngineTest, NothingListeningReportsNoNetwork) {
    createEngine();
    ASSERT_EQ(initialize(), kResultOk);
    ASSERT_EQ(m_engine->joinChannel("1001", 42), kResultOk);
    ASSERT_TRUE(m_handler.waitFor("onError"));
    EXPECT_EQ(m_handler.events()[0].code, kErrorNoNetwork);
    EXPECT_EQ(m_engine->leaveChannel(), kResultFailed);
}

TEST_F(EngineTest, FailuresBeforeATickCauseOneRetry) {
    DispatchServiceProcess service(kFailingAnswers);
    ASSERT_TRUE(service.running());
    pointDispatchAt(service.url(), service.url());
    createEngine();
    ASSERT_EQ(initialize(), kResultOk);
    ASSERT_EQ(m_engine->joinChannel("1001", 42), kResultOk);
    // The join's failure is already queued; two more failure events find the slot taken.
    m_engine->notifyMsgThread(QuexonRtcEngineImpl::QX_RTC_RECONNECT);
    m_engine->notifyMsgThread(QuexonRtcEngineImpl::QX_RTC_RECONNECT);
    ASSERT_TRUE(m_handler.waitFor("onError"));
    // Queued extra messages would each end the join again with another "no network".
    EXPECT_FALSE(m_handler.waitFor("onError", 2, std::chrono::milliseconds(1500)));
    // The first request plus three retries, the same four as a join without the extra events.
    EXPECT_EQ(service.queries().size(), 4u);
}

TEST_F(EngineTest, AcceptedAnswerRetriesTheGatewayAndAsksDispatchEveryFourthAttempt) {
    // Each gateway attempt is refused at once, which keeps the retry cycle running without a
    // gateway process.
    const int closedPort = tandrel::test::unusedLoopbackPort();
    // "127.1" is another spelling of 127.0.0.1: a second gateway host name on loopback.
    DispatchServiceProcess service(
        R"({"responses":[)" + answerFor("127.0.0.1", closedPort) + "," +
        answerFor("127.1", closedPort, R"(,"channelId":"c1001")") + "," +
        R"({"json":{"stunServerIp":"127.0.0.1","stunServerPort":3478,"signalServerIp":"",)"
        R"("signalServerPort":""}}]})");
    ASSERT_TRUE(service.running());
    pointDispatchAt(service.url(), "http://127.0.0.1:" + std::to_string(tandrel::test::unusedLoopbackPort()));
    createEngine();
    ASSERT_EQ(initialize(), kResultOk);
    ASSERT_EQ(m_engine->joinChannel("1001", 42), kResultOk);

    // Attempts 4, 8 and 12 ask the dispatch service; the others reconnect to the known gateway.
    ASSERT_TRUE(service.waitForQueries(4, std::chrono::seconds(40)));
    const auto queries = service.queries();
    const std::string base = "/?uid=42&rid=1001&version=1.1.1&ssl=0&appid=app&os=win&osinfo=Unknow";
    EXPECT_EQ(queries[0].target, base);
    EXPECT_EQ(queries[1].target, base + "&janusIPList=127.0.0.1");
    EXPECT_EQ(queries[2].target, base + "&janusIPList=127.0.0.1127.1");
    EXPECT_EQ(queries[3].target, base + "&janusIPList=127.0.0.1127.1");
    for (const auto& query : queries) {
        EXPECT_EQ(query.port, service.port());
    }
    ASSERT_TRUE(m_handler.waitFor("onConnectionLost"));
    // One report covers the whole run of failed attempts. After an accepted answer the engine goes
    // on past the point where a join without one gives up with onError.
    EXPECT_EQ(m_handler.count("onConnectionLost"), 1);
    EXPECT_EQ(m_handler.count("onError"), 0);

    EXPECT_EQ(m_engine->leaveChannel(), kResultOk);
    EXPECT_EQ(m_handler.count("onLeaveChannel"), 1);
    // Counted after the leave, so a query sent just before it is not mistaken for a retry that
    // outlived the channel.
    const size_t afterLeave = service.queries().size();
    EXPECT_FALSE(service.waitForQueries(afterLeave + 1, std::chrono::milliseconds(1500)));
}

TEST_F(EngineTest, DefaultLogFileHasInfoButNoDebugLines) {
    DispatchServiceProcess service(kFailingAnswers);
    ASSERT_TRUE(service.running());
    pointDispatchAt(service.url(), service.url());
    createEngine();
    // initialize() installs its default file over one chosen earlier, so this file must not
    // receive the "Build info" line.
    ASSERT_EQ(m_engine->setLogFile((m_dir + "/overridden.log").c_str()), kResultOk);
    ASSERT_EQ(initialize(), kResultOk);
    ASSERT_EQ(m_engine->joinChannel("1001", 42), kResultOk);
    ASSERT_TRUE(m_handler.waitFor("onError"));

    const std::string text = readFile(defaultLogFile());
    EXPECT_TRUE(contains(text, "] [qxrtc_logger] [info] [QuexonRtcEngineImpl]: Build info: "));
    EXPECT_TRUE(contains(text, "[QuexonRtcEngineImpl]: Version: 1.1.1\n\n\n"));
    EXPECT_TRUE(contains(text, "[QuexonRtcEngineImpl]: qxrtc::QuexonRtcEngineImpl::initialize\n"));
    EXPECT_TRUE(contains(text, "[error] [QuexonRtcEngineImpl]: Fail to request rtc server !!!"));
    EXPECT_TRUE(contains(text, "[info] [QxLogSink]: ")) << "WebRTC lines are forwarded";
    EXPECT_TRUE(contains(text, "PeerConnectionFactory created: "));
    EXPECT_FALSE(contains(text, "[debug]"));
    // requestRtcServer is logged at debug level, which the default filter drops. The last check
    // finds the same line once the filter is changed, so its absence here is due to the level.
    EXPECT_FALSE(contains(text, "requestRtcServer: "));
    EXPECT_FALSE(contains(readFile(m_dir + "/overridden.log"), "Build info"));

    ASSERT_EQ(m_engine->setLogFilter(0x080F), kResultOk);
    ASSERT_EQ(m_engine->joinChannel("1001", 42), kResultOk);
    // The retry count is still at its limit, so this join fails after a single request; the second
    // onError shows that its lines have been logged.
    ASSERT_TRUE(m_handler.waitFor("onError", 2));
    EXPECT_TRUE(contains(readFile(defaultLogFile()), "[debug] [QuexonRtcEngineImpl]: requestRtcServer: " +
                                                         service.url() + "/?uid=42&rid=1001"));
}

TEST_F(EngineTest, InitializeGoesOnWithoutADefaultLogFile) {
    const std::string plainFile = m_dir + "/plain-file";
    { std::ofstream(plainFile) << "x"; }
    struct Case {
        const char* label;
        // No value means the variable is unset, which is different from setting it to an empty
        // string.
        std::optional<std::string> xdgDataHome;
        bool home;
        std::string warning;
    };
    const Case cases[] = {
        {"no folder at all", std::nullopt, false, "Fail to get LocalAppData path"},
        {"folder under a plain file", plainFile, true, "Fail to create directory: " + plainFile + "/Quexon"},
    };
    // HOME belongs to the whole process, so it is saved here and put back right after
    // initialize(), ahead of the checks.
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    int round = 0;
    for (const Case& c : cases) {
        // What the engine logs before it has a file of its own goes to the logger in place.
        const std::string capture = m_dir + "/capture" + std::to_string(round++) + ".log";
        // Each round captures into a new file, so a warning from the first case cannot satisfy the
        // check of the second.
        ASSERT_TRUE(startFileLogger("capture", capture));
        if (c.xdgDataHome) {
            ::setenv("XDG_DATA_HOME", c.xdgDataHome->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
        if (!c.home) {
            ::unsetenv("HOME");
        }
        createEngine();
        EXPECT_EQ(initialize(), kResultOk) << c.label;
        if (!c.home) {
            ::setenv("HOME", home.c_str(), 1);
        }
        EXPECT_TRUE(contains(readFile(capture), "[warning] [QuexonRtcEngineImpl]: " + c.warning)) << c.label;
        // With no default file to switch to, later lines stay in the logger that was in place.
        EXPECT_TRUE(contains(readFile(capture), "qxrtc::QuexonRtcEngineImpl::initialize")) << c.label;
        EXPECT_EQ(m_engine->release(), kResultOk);
        // The next round needs a new engine, because initialize() on this one would not look for
        // the folder again.
        m_engine = nullptr;
    }
    // Removes the logger from spdlog's registry, so it does not carry over into later tests with a
    // file in a deleted folder.
    spdlog::drop("capture");
}

TEST_F(EngineTest, SetLogFileAfterInitializeMovesTheLog) {
    createEngine();
    ASSERT_EQ(initialize(), kResultOk);
    // The name has a space and a UTF-8 encoded é, so the path must reach the file system byte for
    // byte.
    const std::string chosen = m_dir + "/chosen \xC3\xA9.log";
    ASSERT_EQ(m_engine->setLogFile(chosen.c_str()), kResultOk);
    // A refused call is a cheap way to produce one known error line without any network traffic.
    EXPECT_EQ(m_engine->joinChannel(nullptr, 1), kResultInvalidArgument);
    const std::string text = readFile(chosen);
    EXPECT_TRUE(contains(text, "] [file_logger] [error] [QuexonRtcEngineImpl]: roomId is null"));
    EXPECT_FALSE(contains(readFile(defaultLogFile()), "roomId is null"));
    // Choosing the same path again must not truncate it; the earlier line has to survive.
    ASSERT_EQ(m_engine->setLogFile(chosen.c_str()), kResultOk);
    EXPECT_TRUE(contains(readFile(chosen), "roomId is null")) << "the same file is appended to";

    // A file that cannot be opened is refused and the log stays where it was.
    { std::ofstream(m_dir + "/plain-file") << "x"; }
    EXPECT_EQ(m_engine->setLogFile((m_dir + "/plain-file/x.log").c_str()), kResultFailed);
    // Produces a new line after the refused change, to show that the previous logger is still
    // writing.
    EXPECT_EQ(m_engine->leaveChannel(), kResultFailed);
    EXPECT_TRUE(contains(readFile(chosen), "] [file_logger] [warning] [QuexonRtcEngineImpl]: not in channel"));
}

}  // namespace
}  // namespace qxrtc
