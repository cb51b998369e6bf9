// The engine's audio operations on the file audio device, without a gateway: results before initialize,
// the setParameters table against the processing module's configuration, the restore of a requested
// switch when a handle's media comes up, and the volume indication over real peer connections made from
// synthetic gateway events (offers of remote publishers, the publisher's join, a "webrtcup").
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "engine_probe.h"
#include "sdk/engine/quexon_rtc_engine_impl.h"
#include "tool_process.h"
#include "volume_recorder.h"

namespace qxrtc {
namespace {

using namespace std::chrono_literals;
using test::VolumeRecorder;
using test::VolumeReport;

// An audio offer as a remote publisher's subscription would carry it.
Json::Value remoteOffer(uint64_t feedId) {
    // The feed id serves as session id, stream id, track id, SSRC and cname, so offers of
    // different feeds never share an identifier. Feed 1030, for example, gives stream "s1030",
    // track "a1030" and SSRC 1030. An SSRC has 32 bits, so keep the ids used here within that
    // range.
    const std::string id = std::to_string(feedId);
    std::string sdp =
        "v=0\r\no=- " + id +
        " 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0\r\na=msid-semantic: WMS s" + id +
        "\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=rtcp:9 IN IP4 0.0.0.0\r\n"
        "a=ice-ufrag:ufr" +
        id +
        "\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\na=fingerprint:sha-256 "
        "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF\r\n"
        "a=setup:actpass\r\na=mid:0\r\na=sendonly\r\na=rtcp-mux\r\na=rtpmap:111 opus/48000/2\r\n"
        "a=msid:s" +
        id + " a" + id + "\r\na=ssrc:" + id + " cname:c" + id + "\r\n";
    Json::Value jsep;
    jsep["type"] = "offer";
    jsep["sdp"] = sdp;
    return jsep;
}

// A loopback TCP port that accepts connections but never answers: a dispatch request waits there for its
// timeout, so a join stays in its first request meanwhile.
class SilentServer {
public:
    // The port stays 0 unless every socket call succeeds, and SetUp checks for that. The
    // constructor itself reports nothing.
    SilentServer() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // The address is zero-initialised and its port never set, so bind lets the system choose a
        // free one and getsockname reads back which it was. Nothing calls accept: the kernel
        // completes connections in the listen backlog, so clients connect and then wait for an
        // answer.
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            ::listen(m_fd, 8) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            m_port = ntohs(address.sin_port);
        }
    }
    ~SilentServer() { ::close(m_fd); }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Runs the engine on the file audio device with its data and log in a temporary directory. The
// engine comes from instance(), not from a constructor, so each test has to leave it released for
// the next one.
class EngineAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = test::makeTempDir();
        ASSERT_FALSE(m_dir.empty());
        // A port of 0 means that the silent server could not be set up, and a join would then fail
        // at once instead of waiting.
        ASSERT_NE(m_dispatch.port(), 0);
        ::setenv("XDG_DATA_HOME", (m_dir + "/data").c_str(), 1);
        ::setenv("QXRTC_AUDIO", "file", 1);
        ::unsetenv("QXRTC_AUDIO_INPUT");
        ::unsetenv("QXRTC_AUDIO_OUTPUT");
        // The main and the fallback dispatch address both lead to the silent server, so falling
        // back does not let a join proceed either.
        const std::string url = "http://127.0.0.1:" + std::to_string(m_dispatch.port());
        ::setenv("QXRTC_DISPATCH_URL", url.c_str(), 1);
        ::setenv("QXRTC_DISPATCH_FALLBACK_URL", url.c_str(), 1);
        // Only fetched here, not initialized. Tests call initialize() themselves, which lets one
        // of them look at the results before it.
        m_engine = QuexonRtcEngineImpl::instance();
    }

    void TearDown() override {
        // The pointer is null when a test has already released the engine, or when SetUp stopped
        // at a failed assertion before fetching it.
        if (m_engine != nullptr) {
            m_engine->release();
        }
        // Removed after the release, because the engine's log file and data directory lie inside
        // it.
        test::removeTree(m_dir);
    }

    // Must come first in a test that reads log() or the processing module's configuration. A
    // failed assertion in here returns only from this helper; the calling test still goes on.
    void initialize() {
        const EngineContext context{&m_handler, "audio-test"};
        ASSERT_EQ(m_engine->initialize(context), kResultOk);
        ASSERT_EQ(m_engine->setLogFile(logPath().c_str()), kResultOk);
    }

    std::string logPath() const { return m_dir + "/sdk.log"; }
    std::string log() const {
        // Loggers may hold lines back in a buffer, so all of them are flushed before the file is
        // read. Without this a count could miss the latest lines.
        spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
        std::ifstream in(logPath());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The search resumes one character after the last hit, so overlapping matches count as well.
    // The counts cover the whole log since the start of the test, not just the latest step.
    static int occurrences(const std::string& text, const std::string& part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++n;
        }
        return n;
    }

    webrtc::AudioProcessing::Config apmConfig() const { return m_engine->pcFactory()->apm()->GetConfig(); }
    // Sets the two switches directly in the processing module, past the engine, so whatever the
    // engine remembers as requested stays as it was. The current configuration is read first and
    // changed, which keeps all its other settings.
    void setApm(bool aec, bool ns) {
        webrtc::AudioProcessing::Config config = apmConfig();
        config.echo_canceller.enabled = aec;
        config.noise_suppression.enabled = ns;
        m_engine->pcFactory()->apm()->ApplyConfig(config);
    }

    SilentServer m_dispatch;
    std::string m_dir;
    VolumeRecorder m_handler;
    QuexonRtcEngineImpl* m_engine = nullptr;
};

TEST_F(EngineAudioTest, EveryAudioOperationNeedsInitialize) {
    std::array<char, 128> name{};
    std::array<char, 128> guid{};
    struct Case {
        const char* operation;
        int result;
    };
    // The calls run while this list is being built, in the order written; the loop below only
    // compares their results. The typed uint16_t zero picks the overload that takes an index,
    // since a plain 0 could also be read as a null device id.
    const std::vector<Case> cases{
        {"muteLocalAudioStream", m_engine->muteLocalAudioStream(true)},
        {"muteAllRemoteAudioStreams", m_engine->muteAllRemoteAudioStreams(true)},
        {"muteRemoteAudioStream", m_engine->muteRemoteAudioStream(1, true)},
        {"enabelAudioVolumeIndication", m_engine->enabelAudioVolumeIndication(100, 3)},
        {"setParameters", m_engine->setParameters(R"({"apm.aec":true})")},
        {"playoutDevices", m_engine->playoutDevices()},
        {"recordingDevices", m_engine->recordingDevices()},
        {"playoutDeviceName", m_engine->playoutDeviceName(0, name.data(), guid.data())},
        {"recordingDeviceName", m_engine->recordingDeviceName(0, name.data(), guid.data())},
        {"setPlayoutDevice(index)", m_engine->setPlayoutDevice(uint16_t{0})},
        {"setRecordingDevice(index)", m_engine->setRecordingDevice(uint16_t{0})},
        {"setPlayoutDevice(id)", m_engine->setPlayoutDevice("id")},
        {"setRecordingDevice(id)", m_engine->setRecordingDevice("id")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, kResultNotInitialized) << c.operation;
    }
    // A null device id has its own result, which takes precedence over the missing initialize.
    EXPECT_EQ(m_engine->setPlayoutDevice(static_cast<const char*>(nullptr)), kResultNotAvailable);
    EXPECT_EQ(m_engine->setRecordingDevice(static_cast<const char*>(nullptr)), kResultNotAvailable);
    // These two are the exceptions: they are accepted before initialize.
    EXPECT_EQ(m_engine->setAudioProfile(1), kResultOk);
    EXPECT_EQ(m_engine->registerAudioFrameObserver(nullptr), kResultOk);
    m_engine->release();
    // Cleared so that TearDown does not release the engine a second time.
    m_engine = nullptr;
}

TEST_F(EngineAudioTest, SetParametersTableReachesTheProcessingModule) {
    initialize();
    // Each row gives the text, both switches before the call, the expected result, and both
    // switches afterwards. The before and after values together show whether a switch was changed
    // or left alone.
    struct Case {
        const char* text;
        bool aecBefore, nsBefore;
        int result;
        bool aecAfter, nsAfter;
    };
    // jsoncpp refuses this depth by throwing.
    const std::string nestedTooDeep(1000, '[');
    // Malformed text is an invalid argument and changes nothing. Well-formed JSON is accepted even
    // if no known key or usable value is in it. Numbers, null and the texts "true" and "false"
    // work as booleans, null meaning off. The value "yes" is tried from both off and on, because
    // only the pair proves that it leaves the switch alone rather than forcing one state.
    const std::vector<Case> cases{
        {"not json", false, false, kResultInvalidArgument, false, false},
        {nestedTooDeep.c_str(), true, false, kResultInvalidArgument, true, false},
        {"", true, true, kResultInvalidArgument, true, true},
        {"{\"apm.aec\":", false, false, kResultInvalidArgument, false, false},
        {R"({"apm.aec":true})", false, false, kResultOk, true, false},
        {R"({"apm.aec":false})", true, true, kResultOk, false, true},
        {R"({"apm.aec":1})", false, false, kResultOk, true, false},
        {R"({"apm.aec":0})", true, false, kResultOk, false, false},
        {R"({"apm.aec":null})", true, false, kResultOk, false, false},
        {R"({"apm.aec":"true"})", false, false, kResultOk, true, false},
        {R"({"apm.aec":"false"})", true, false, kResultOk, false, false},
        {R"({"apm.aec":"yes"})", false, false, kResultOk, false, false},
        {R"({"apm.aec":"yes"})", true, false, kResultOk, true, false},
        {R"({"apm.aec":[true]})", false, false, kResultOk, false, false},
        {R"({"apm.aec":{"on":true}})", false, false, kResultOk, false, false},
        {R"({"apm.ns":true})", false, false, kResultOk, false, true},
        {R"({"apm.ns":false,"apm.aec":false})", true, true, kResultOk, false, false},
        {R"({"apm.ns":true,"apm.aec":true})", false, false, kResultOk, true, true},
        {R"({"other":true})", false, true, kResultOk, false, true},
        {"[1,2]", true, false, kResultOk, true, false},
        {"// from the studio\n{\"apm.aec\":true /* on */}", false, false, kResultOk, true, false},
    };
    for (const Case& c : cases) {
        // Puts both switches into the row's starting state, so no row depends on what the one
        // before it left behind.
        setApm(c.aecBefore, c.nsBefore);
        EXPECT_EQ(m_engine->setParameters(c.text), c.result) << c.text;
        const webrtc::AudioProcessing::Config config = apmConfig();
        EXPECT_EQ(config.echo_canceller.enabled, c.aecAfter) << c.text;
        EXPECT_EQ(config.noise_suppression.enabled, c.nsAfter) << c.text;
    }
    EXPECT_EQ(m_engine->setParameters(nullptr), kResultInvalidArgument);
    const std::string text = log();
    EXPECT_EQ(occurrences(text, "Parameters format is invalid: not json"), 1);
    // The five rows that turn aec on are true, 1, "true", the one with both switches, and the one
    // with JSON comments. The search text has to match the logged spelling letter for letter, so
    // changing the log message breaks these counts.
    EXPECT_EQ(occurrences(text, "Settings channged: apm.aec = true"), 5);
    EXPECT_EQ(occurrences(text, "Settings channged: apm.ns = false"), 1);
    EXPECT_GE(occurrences(text, "enableAec: true"), 5);
}

TEST_F(EngineAudioTest, ASwitchSetDuringAJoinIsAppliedAgainWhenMediaComesUp) {
    initialize();
    // Set before the join: applied at once, but the join resets what was requested.
    ASSERT_EQ(m_engine->setParameters(R"({"apm.aec":true,"apm.ns":true})"), kResultOk);
    EXPECT_TRUE(apmConfig().echo_canceller.enabled);
    // The silent dispatch server keeps this join in its first request. The test itself then plays
    // the gateway's part by calling onJoinSuccess.
    ASSERT_EQ(m_engine->joinChannel("7001", 11), kResultOk);
    // With both switches off in the module, one that is on after onJoinSuccess can only have been
    // restored by the engine.
    setApm(false, false);
    m_engine->onJoinSuccess(1);
    EXPECT_FALSE(apmConfig().echo_canceller.enabled);
    EXPECT_EQ(occurrences(log(), "restore aec setting"), 0);

    // Set during the join: applied again at every handle's media, as after a rejoin.
    ASSERT_EQ(m_engine->setParameters(R"({"apm.aec":true})"), kResultOk);
    // Handles 2 and 3 come up one after the other. Both must restore aec, which shows that the
    // request is not used up by the first; hence the two log lines expected below.
    for (int rejoin = 0; rejoin < 2; ++rejoin) {
        setApm(false, false);
        m_engine->onJoinSuccess(2 + rejoin);
        EXPECT_TRUE(apmConfig().echo_canceller.enabled) << "rejoin " << rejoin;
        EXPECT_FALSE(apmConfig().noise_suppression.enabled) << "ns was not requested in this join";
    }
    EXPECT_EQ(occurrences(log(), "restore aec setting"), 2);
    EXPECT_EQ(occurrences(log(), "restore ns setting"), 0);

    // A false request equals the reference: nothing to restore.
    ASSERT_EQ(m_engine->setParameters(R"({"apm.aec":false,"apm.ns":true})"), kResultOk);
    // Here aec is on although the latest request was false. It has to stay on, since a false
    // request is not applied again, while the requested ns is turned on.
    setApm(true, false);
    m_engine->onJoinSuccess(4);
    EXPECT_TRUE(apmConfig().echo_canceller.enabled);
    EXPECT_TRUE(apmConfig().noise_suppression.enabled);
    EXPECT_EQ(occurrences(log(), "restore ns setting"), 1);

    // The leave resets the requests.
    ASSERT_EQ(m_engine->leaveChannel(), kResultOk);
    setApm(false, false);
    m_engine->onJoinSuccess(5);
    EXPECT_FALSE(apmConfig().noise_suppression.enabled);
    // Still 1, the line from before the leave: handle 5 added none.
    EXPECT_EQ(occurrences(log(), "restore ns setting"), 1);
}

TEST_F(EngineAudioTest, VolumeIndicationOnlyAfterTheJoinSucceededAlsoWithNoEntries) {
    initialize();
    ASSERT_EQ(m_engine->enabelAudioVolumeIndication(50, 3), kResultOk);
    // At an interval of 50 ms, the 600 ms leave room for about twelve indications, so an early
    // start would show. On a timeout waitFor returns an empty optional, which counts as false
    // here.
    EXPECT_FALSE(m_handler.waitFor(
        0, [](const VolumeReport&) { return true; }, 600ms))
        << "no indication before a join success";
    test::EngineProbe::wantLine(*m_engine);
    m_engine->onJoinSuccess(42);  // a handle without a connection: joined, nothing to report
    const std::optional<VolumeReport> empty = m_handler.waitFor(
        0, [](const VolumeReport&) { return true; }, 10s);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->speakers.empty());
    // The interval can be replaced.
    ASSERT_EQ(m_engine->enabelAudioVolumeIndication(20, 0), kResultOk);
    // Counted after the interval was replaced. Index seen + 5 exists only once six more reports
    // have arrived, so a single late one is not enough.
    const size_t seen = m_handler.count();
    EXPECT_TRUE(m_handler.waitFor(
        seen + 5, [](const VolumeReport&) { return true; }, 10s));
}

TEST_F(EngineAudioTest, AnIntervalOfZeroOrLessIsRefusedAndTheRunningIndicationStays) {
    initialize();
    ASSERT_EQ(m_engine->enabelAudioVolumeIndication(40, 3), kResultOk);
    test::EngineProbe::wantLine(*m_engine);
    m_engine->onJoinSuccess(42);
    ASSERT_TRUE(m_handler.waitFor(
        0, [](const VolumeReport&) { return true; }, 10s));
    // Zero, minus one and the smallest int cover the edge and the far end of the refused range.
    // Each attempt logs one line, which makes the three counted at the end.
    for (const int interval : {0, -1, std::numeric_limits<int>::min()}) {
        EXPECT_EQ(m_engine->enabelAudioVolumeIndication(interval, 3), kResultInvalidArgument) << interval;
    }
    // Taken after the refused calls, so the four further reports needed here prove that the
    // indication is still running.
    const size_t seen = m_handler.count();
    EXPECT_TRUE(m_handler.waitFor(
        seen + 3, [](const VolumeReport&) { return true; }, 10s))
        << "the indication set before goes on";
    EXPECT_EQ(occurrences(log(), "enabelAudioVolumeIndication: interval must be positive"), 3);
}

// Eleven subscribers and the publisher make twelve handles. Sorted, they begin 5, 10, 15, 30, 45,
// 50, 64, 75, 99, so the expected uids are 1005, 1010, 1015, 1030, 1045, 0, 1064, 1075 and 1099.
// Handles 120, 180 and 200 are left out.
TEST_F(EngineAudioTest, TwelveConnectionsReportTheFirstNineByHandleIdWithTheOwnStreamAsZero) {
    initialize();
    constexpr uint64_t kPublisherHandle = 50;
    constexpr uint64_t kOwnId = 5000;
    m_engine->onPublisherJoined(kPublisherHandle, kOwnId);
    // Deliberately unsorted, so that a report in order of creation would not match the expected
    // one.
    const std::vector<uint64_t> subscribers{120, 30, 75, 10, 200, 64, 99, 15, 180, 45, 5};
    for (uint64_t handle : subscribers) {
        // The feed id is the handle plus 1000, which makes it obvious if a report lists handles
        // instead of user ids.
        m_engine->subscriberHandleRemoteJsep(handle, 1000 + handle, "guest", remoteOffer(1000 + handle));
    }
    std::vector<uint64_t> handles = subscribers;
    handles.push_back(kPublisherHandle);
    std::sort(handles.begin(), handles.end());
    std::vector<uint64_t> expected;
    for (size_t i = 0; i < 9; ++i) {
        // The publisher's handle 50 lies among the first nine, so the own stream is listed, and
        // with uid 0 rather than kOwnId.
        expected.push_back(handles[i] == kPublisherHandle ? 0 : 1000 + handles[i]);
    }

    test::EngineProbe::wantLine(*m_engine);
    m_engine->onJoinSuccess(kPublisherHandle);
    ASSERT_EQ(m_engine->enabelAudioVolumeIndication(30, 3), kResultOk);
    // Skips reports without entries and takes the first one that lists somebody.
    const std::optional<VolumeReport> report = m_handler.waitFor(
        0, [](const VolumeReport& r) { return !r.speakers.empty(); }, 10s);
    ASSERT_TRUE(report);
    std::vector<uint64_t> uids;
    for (const SpeakerVolume& speaker : report->speakers) {
        uids.push_back(speaker.uid);
        EXPECT_EQ(speaker.volume, 0) << "nothing is received or sent yet";
    }
    EXPECT_EQ(uids, expected);

    // Remote users by their feed id: known (with a received track) and unknown.
    EXPECT_EQ(m_engine->muteRemoteAudioStream(1000 + 30, true), kResultOk);
    EXPECT_EQ(m_engine->muteRemoteAudioStream(1000 + 30, false), kResultOk);
    // No subscriber has feed id 777, so the call fails and leaves the single "not found" line
    // counted at the end.
    EXPECT_EQ(m_engine->muteRemoteAudioStream(777, true), kResultFailed);
    EXPECT_EQ(m_engine->muteLocalAudioStream(true), kResultOk);
    EXPECT_EQ(m_engine->muteAllRemoteAudioStreams(true), kResultOk);
    // Starting at this index keeps reports recorded before the mutes from satisfying the wait.
    const size_t seen = m_handler.count();
    const std::optional<VolumeReport> muted = m_handler.waitFor(
        seen, [](const VolumeReport& r) { return r.speakers.size() == 9; }, 10s);
    ASSERT_TRUE(muted);
    // volumeOf gives an empty optional for a uid that is not listed, and that does not equal 0.
    // The comparison therefore checks the presence of the entry as well as its volume.
    EXPECT_EQ(test::volumeOf(*muted, 0), 0) << "the own stream is still listed";
    const std::string text = log();
    EXPECT_EQ(occurrences(text, "not found in m_uid2HandleId"), 1);
}

}  // namespace
}  // namespace qxrtc
