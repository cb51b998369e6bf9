// QuexonRtcSignal against the scripted gateway stand-in: the exact JSON of every request of the
// session, videoroom and push flows, and the dispatcher's handling of replies and events.
#include "sdk/signal/quexon_rtc_signal.h"

#include <api/jsep.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fake_gateway.h"
#include "sdk_log_capture.h"
#include "recording_event_handler.h"

namespace qxrtc {
namespace {

using namespace std::chrono_literals;

// Plays the gateway's side of the signalling protocol by hand and checks both what the client
// sends and what its handler hears. A test reads a request with expect, which returns the
// request's transaction id, and answers it with gatewaySends, which puts that id into the reply.
// joinRoom and joined run the usual opening of session 5001, handle 6001 and room, so many tests
// start from a joined publisher. expectNothingMore shows that no message is still on its way, so
// that later checks for absent calls or requests mean something.
constexpr std::uint64_t kSession = 5001;
// The JSON literals below repeat these ids as plain text, so a change here needs the same change
// there.
constexpr std::uint64_t kPublisherHandle = 6001;
constexpr std::uint64_t kOwnId = 77;

Json::Value parse(const std::string& text) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text << errors;
    return value;
}

// True when no whitespace appears outside string literals.
bool isCompact(const std::string& text) {
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and a space after it is still allowed.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// Accepts a string of exactly 12 letters or digits, the form of the ids the client draws.
bool isTransactionId(const Json::Value& value) {
    if (!value.isString() || value.asString().size() != 12) {
        return false;
    }
    for (const char c : value.asString()) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // The search goes on after the inserted text, so a replacement that contains the searched text
    // is not replaced again and the loop ends.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Builds a description with one audio section and adds the given number of candidate lines to make
// it as long as a test needs. The last part of the address runs from 1 to 250 and then starts
// again, while the port keeps growing: candidate 0 gets 1 and port 40000, candidate 250 gets 1
// again and port 40250.
std::string audioSdp(int candidates) {
    std::string sdp =
        "v=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0\r\n"
        "a=msid-semantic: WMS\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\n"
        "a=rtcp:9 IN IP4 0.0.0.0\r\na=ice-ufrag:abcd\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\n"
        "a=fingerprint:sha-256 "
        "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF\r\n"
        "a=setup:actpass\r\na=mid:0\r\na=sendrecv\r\na=rtcp-mux\r\na=rtpmap:111 opus/48000/2\r\n"
        "a=fmtp:111 minptime=10;useinbandfec=1\r\n";
    for (int i = 0; i < candidates; ++i) {
        sdp += "a=candidate:" + std::to_string(1000 + i) + " 1 udp 2122260223 198.18.0." +
               std::to_string(1 + i % 250) + " " + std::to_string(40000 + i) +
               " typ host generation 0 network-id 1\r\n";
    }
    return sdp;
}

class QuexonRtcSignalTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_signal = std::make_unique<QuexonRtcSignal>();
        m_signal->setDisplay("win-test");
    }
    void TearDown() override { m_signal.reset(); }

    void connect(const std::string& channel = "1234", std::uint64_t uid = 0) {
        m_signal->setHandler(&m_events);
        m_signal->doConnection("127.0.0.1", m_gateway.port(), channel, uid);
        // The gateway and the handler count from the start of the test, so a second connect call
        // must wait for a count of 2, not 1.
        ++m_connections;
        ASSERT_TRUE(m_gateway.waitConnected(m_connections).has_value());
        ASSERT_TRUE(m_events.waitFor("onSignalConnected()", m_connections));
    }

    // Reads the client's next message and compares it with `expected`, in which "$T" stands for the
    // request's transaction id. Returns that id.
    std::string expect(const std::string& expected) {
        const std::optional<std::string> raw = m_gateway.nextMessage();
        if (!raw) {
            ADD_FAILURE() << "no message; expected " << expected;
            return {};
        }
        EXPECT_TRUE(isCompact(*raw)) << *raw;
        // Compared as parsed values, so the order of members does not matter; the check before
        // this one covers the spacing.
        const Json::Value actual = parse(*raw);
        Json::Value wanted = parse(expected);
        std::string transaction;
        // isMember comes first because reading a missing member of a non-const value would add it
        // as null and spoil the comparison below.
        if (wanted.isMember("transaction") && wanted["transaction"] == "$T") {
            EXPECT_TRUE(isTransactionId(actual["transaction"])) << *raw;
            transaction = actual["transaction"].asString();
            wanted["transaction"] = transaction;
        }
        EXPECT_EQ(actual, wanted) << "sent:     " << *raw << "\nexpected: " << expected;
        return transaction;
    }

    // Without a transaction, $T is replaced by nothing, so a reply that needs an id must pass the
    // one expect returned.
    void gatewaySends(const std::string& text, const std::string& transaction = {}) {
        m_gateway.send(replaced(text, "$T", transaction));
    }

    // Everything the gateway sent has been handled and every request the client made has been read.
    void expectNothingMore() {
        // Static, so the numbers go on across tests in one process: the first call uses sender
        // 900001, the next 900002. Each round then waits for a log line of its own and cannot
        // match an older one.
        static int round = 0;
        const std::string sender = std::to_string(900'000 + ++round);
        gatewaySends(R"({"janus":"event","sender":)" + sender + "}");
        // No handle has this id, so the client logs it as missing. Messages arrive in order, so
        // this line shows that the ones before it have been handled.
        ASSERT_TRUE(m_log.waitFor("[QuexonRtcSignal]: missing handle " + sender));
        Json::Value marker;
        marker["janus"] = "marker";
        marker["round"] = round;
        // The marker takes the same path as real requests. If the client sent anything unexpected
        // before it, expect reads that first and the comparison fails.
        m_signal->sendMsg(marker);
        expect(R"({"janus":"marker","round":)" + std::to_string(round) + "}");
    }

    // Session, publisher handle, room and join; returns the join's transaction before the joined event.
    std::string joinRoom(const std::string& channel = "1234", std::uint64_t uid = 0) {
        // Each step needs the id from a reply before it: the session id appears in the attach
        // request, and the handle id in the create and join requests.
        connect(channel, uid);
        std::string t = expect(R"({"janus":"create","transaction":"$T"})");
        gatewaySends(R"({"janus":"success","transaction":"$T","data":{"id":5001}})", t);
        t = expect(
            R"({"janus":"attach","plugin":"janus.plugin.videoroom","transaction":"$T","session_id":5001})");
        gatewaySends(R"({"janus":"success","session_id":5001,"transaction":"$T","data":{"id":6001}})", t);
        t = expect(R"({"janus":"message","body":{"request":"create","room":")" + channel +
                   R"("},"transaction":"$T","session_id":5001,"handle_id":6001})");
        // The channel goes into the reply without quotes, so it must be a valid JSON number here;
        // 1234 works, 077 would not.
        gatewaySends(
            R"({"janus":"success","session_id":5001,"sender":6001,"transaction":"$T",)"
            R"("plugindata":{"plugin":"janus.plugin.videoroom","data":{"videoroom":"created","room":)" +
                channel + "}}}",
            t);
        // An id of 0 means that the client brings none, and the join carries no id member; 42 adds
        // "id":42.
        const std::string idMember = uid != 0 ? R"(,"id":)" + std::to_string(uid) : "";
        return expect(R"({"janus":"message","body":{"request":"join","room":")" + channel +
                      R"(","ptype":"publisher","display":"win-test")" + idMember +
                      R"(},"transaction":"$T","session_id":5001,"handle_id":6001})");
    }

    // joinRoom, then the joined event confirming kOwnId with the given publishers.
    void joined(const std::string& publishers = "[]") {
        // The publishers argument is the text of a JSON array and is inserted as it stands.
        const std::string t = joinRoom();
        gatewaySends(
            R"({"janus":"event","session_id":5001,"sender":6001,"transaction":"$T",)"
            R"("plugindata":{"plugin":"janus.plugin.videoroom","data":{"videoroom":"joined","room":1234,)"
            R"("id":77,"private_id":1,"publishers":)" +
                publishers + "}}}",
            t);
        ASSERT_TRUE(m_events.waitFor("onPublisherJoined(6001,77)"));
    }

    void pluginEvent(std::uint64_t sender, const std::string& data, const std::string& extra = "") {
        // The extra text is placed beside plugindata, not inside it, and must start with a comma,
        // as in the jsep members the tests pass.
        gatewaySends(R"({"janus":"event","session_id":5001,"sender":)" + std::to_string(sender) +
                     R"(,"plugindata":{"plugin":"janus.plugin.videoroom","data":)" + data + "}" + extra +
                     "}");
    }

    std::vector<std::string> callsAfterJoin() {
        std::vector<std::string> calls = m_events.calls();
        // Cuts after the first joined call, so a second one caused by the test itself stays in the
        // result. Without any joined call the whole list is returned, which makes a failed join
        // visible.
        const auto joinedAt = std::find(calls.begin(), calls.end(), "onPublisherJoined(6001,77)");
        return joinedAt == calls.end() ? calls : std::vector<std::string>(joinedAt + 1, calls.end());
    }

    // Members are destroyed in reverse order, so the log capture declared first outlives the rest.
    // The signal object is released earlier still, in TearDown, while the gateway and the handler
    // it uses exist.
    test::SdkLogCapture m_log;
    test::FakeGateway m_gateway;
    test::RecordingEventHandler m_events;
    std::unique_ptr<QuexonRtcSignal> m_signal;
    int m_connections = 0;
};

using Calls = std::vector<std::string>;

// The check lies in joinRoom: it compares the whole join request, so an id member sent for uid 0
// would fail there.
TEST_F(QuexonRtcSignalTest, JoinAsPublisherWithoutAnOwnIdCarriesNoId) {
    const std::string t = joinRoom("1234", 0);
    EXPECT_FALSE(t.empty());
    EXPECT_EQ(m_log.count("[QuexonRtcSignal]: SessionId = 5001"), 1);
}

TEST_F(QuexonRtcSignalTest, JoinAsPublisherWithAnOwnIdCarriesIt) {
    const std::string t = joinRoom("1234", 42);
    EXPECT_FALSE(t.empty());
}

TEST_F(QuexonRtcSignalTest, JoinedEventConfirmsTheOwnIdAndThePublisherIsPublished) {
    joined();
    // Sixty candidates make the description longer than the 4080 bytes asserted below, so the
    // request is tested with a large body.
    const std::unique_ptr<webrtc::SessionDescriptionInterface> offer =
        webrtc::CreateSessionDescription(webrtc::SdpType::kOffer, audioSdp(60));
    ASSERT_TRUE(offer);
    std::string sdp;
    offer->ToString(&sdp);
    ASSERT_GT(sdp.size(), 4080u);
    m_signal->publisherCreateOffer(kPublisherHandle, *offer);
    Json::Value configure =
        parse(R"({"janus":"message","body":{"request":"configure","audio":true,"video":false},)"
              R"("transaction":"$T","session_id":5001,"handle_id":6001})");
    configure["jsep"]["type"] = "offer";
    // The expected text comes from the offer's own ToString, not from audioSdp, because the
    // library may write the lines differently from how it read them.
    configure["jsep"]["sdp"] = sdp;
    const std::string t = expect(Json::writeString(Json::StreamWriterBuilder(), configure));

    pluginEvent(kPublisherHandle,
                R"({"videoroom":"event","room":1234,"configured":"ok","audio_codec":"opus"})",
                R"(,"jsep":{"type":"answer","sdp":"v=0\r\n"})");
    ASSERT_TRUE(m_events.waitFor("onPublisherRemoteJsep(6001,0,answer)"));
    // The handler hears of a successful join when the gateway reports webrtcup, not already when
    // the answer arrives.
    gatewaySends(R"({"janus":"webrtcup","session_id":5001,"sender":6001})");
    ASSERT_TRUE(m_events.waitFor("onJoinSuccess(6001)"));
    expectNothingMore();
    EXPECT_EQ(callsAfterJoin(), (Calls{"onPublisherRemoteJsep(6001,0,answer)", "onJoinSuccess(6001)"}));
}

TEST_F(QuexonRtcSignalTest, CandidatesAreTrickledAndGatheringEndIsSent) {
    joined();
    webrtc::SdpParseError error;
    const std::unique_ptr<webrtc::IceCandidateInterface> candidate(webrtc::CreateIceCandidate(
        "0", 0, "candidate:1 1 udp 2122260223 198.18.0.1 50000 typ host generation 0", &error));
    ASSERT_TRUE(candidate) << error.description;
    std::string line;
    ASSERT_TRUE(candidate->ToString(&line));
    m_signal->trickleCandidate(kPublisherHandle, candidate.get());
    expect(R"({"janus":"trickle","candidate":{"candidate":")" + line +
           R"(","sdpMid":"0","sdpMLineIndex":0},"transaction":"$T","session_id":5001,"handle_id":6001})");
    m_signal->trickleCandidateComplete(kPublisherHandle);
    expect(
        R"({"janus":"trickle","candidate":{"completed":true},"transaction":"$T","session_id":5001,"handle_id":6001})");
    // A null candidate is logged and nothing is sent, which the closing check confirms. The end of
    // gathering has its own call above.
    m_signal->trickleCandidate(kPublisherHandle, nullptr);
    EXPECT_EQ(m_log.count("[QuexonRtcSignal]: Fail to serialize iceCandidate"), 1);
    expectNothingMore();
}

TEST_F(QuexonRtcSignalTest, OtherPublishersAreSubscribedAndTheirLeavingDetaches) {
    joined(R"([{"id":77,"display":"me"},{"id":88,"display":"guest"},{"id":99}])");
    // Only the publisher with an id of its own and a display gets a handle.
    std::string t = expect(
        R"({"janus":"attach","plugin":"janus.plugin.videoroom","transaction":"$T","session_id":5001})");
    gatewaySends(R"({"janus":"success","session_id":5001,"transaction":"$T","data":{"id":7001}})", t);
    expect(R"({"janus":"message","body":{"request":"join","room":"1234","ptype":"subscriber","feed":88},)"
           R"("transaction":"$T","session_id":5001,"handle_id":7001})");
    pluginEvent(7001, R"({"videoroom":"attached","room":1234,"id":88,"display":"guest"})",
                R"(,"jsep":{"type":"offer","sdp":"v=0\r\n"})");
    ASSERT_TRUE(m_events.waitFor("subscriberHandleRemoteJsep(7001,88,guest,offer)"));

    // For a subscriber the offer comes from the gateway and the client answers, so the roles are
    // reversed compared with publishing.
    const std::unique_ptr<webrtc::SessionDescriptionInterface> answer =
        webrtc::CreateSessionDescription(webrtc::SdpType::kAnswer, audioSdp(1));
    ASSERT_TRUE(answer);
    std::string sdp;
    answer->ToString(&sdp);
    m_signal->subscriberCreateAnswer(7001, *answer);
    Json::Value start = parse(
        R"({"janus":"message","body":{"request":"start","room":"1234"},"transaction":"$T","session_id":5001,"handle_id":7001})");
    start["jsep"]["type"] = "answer";
    start["jsep"]["sdp"] = sdp;
    expect(Json::writeString(Json::StreamWriterBuilder(), start));
    gatewaySends(R"({"janus":"webrtcup","session_id":5001,"sender":7001})");
    ASSERT_TRUE(m_events.waitFor("onJoinSuccess(7001)"));

    pluginEvent(kPublisherHandle, R"({"videoroom":"event","room":1234,"leaving":88})");
    expect(R"({"janus":"detach","transaction":"$T","session_id":5001,"handle_id":7001})");
    // The second notice for 88 finds no handle any more, and the one for 77 names the client's own
    // id; neither may cause a detach or a handler call.
    pluginEvent(kPublisherHandle, R"({"videoroom":"event","room":1234,"leaving":88})");
    pluginEvent(kPublisherHandle, R"({"videoroom":"event","room":1234,"leaving":77})");
    expectNothingMore();
    EXPECT_EQ(callsAfterJoin(), (Calls{"subscriberHandleRemoteJsep(7001,88,guest,offer)",
                                       "onJoinSuccess(7001)", "onLeaving(7001,88,guest)"}));
    // The detached handle is forgotten.
    gatewaySends(R"({"janus":"webrtcup","session_id":5001,"sender":7001})");
    EXPECT_TRUE(m_log.waitFor("[QuexonRtcSignal]: missing handle 7001"));
}

TEST_F(QuexonRtcSignalTest, PushRequestsGoToThePublisherHandle) {
    joined();
    // Of the numbers only the last, 3, appears in the request, as volIndicateType; the expected
    // JSON has no member for the other three.
    EXPECT_EQ(m_signal->addPushRtmpStreamUrl("rtmp://198.18.0.9/live/room", 64000, 48000, 2, 3), 0);
    expect(
        R"({"janus":"message","body":{"request":"configure","push_stream":true,"ps_url":"rtmp://198.18.0.9/live/room",)"
        R"("volIndicateType":3},"transaction":"$T","session_id":5001,"handle_id":6001})");
    // The stream key reaches the gateway but not the log.
    for (const auto& line : m_log.lines()) {
        EXPECT_EQ(line.text.find("live/room"), std::string::npos) << line.text;
    }
    // An empty URL is refused with -4 and nothing is sent: the next request read below is already
    // the removal.
    EXPECT_EQ(m_signal->addPushRtmpStreamUrl("", 64000, 48000, 2, 3), -4);
    EXPECT_EQ(m_log.count("[QuexonRtcSignal]: url is empty!"), 1);
    EXPECT_EQ(m_signal->removePushRtmpStreamUrl(), 0);
    expect(R"({"janus":"message","body":{"request":"configure","push_stream":false},"transaction":"$T",)"
           R"("session_id":5001,"handle_id":6001})");
    expectNothingMore();
}

TEST_F(QuexonRtcSignalTest, KeepaliveCarriesTheSessionAndAnAckIsOnlyLogged) {
    joined();
    // Seven keepalives stay unanswered here, yet no error may follow, because it is their age that
    // counts and not their number.
    for (int i = 1; i <= 7; ++i) {
        m_signal->keepalive();
        expect(R"({"janus":"keepalive","session_id":5001,"transaction":"$T"})");
    }
    gatewaySends(R"({"janus":"ack","session_id":5001,"transaction":"x"})");
    ASSERT_TRUE(m_log.waitFor("[QuexonRtcSignal]: Just an ack"));
    expectNothingMore();
    EXPECT_EQ(callsAfterJoin(), std::vector<std::string>{})
        << "keepalives sent in quick succession are young";
}

// A frozen gateway keeps its TCP connection open: only the missing acks tell. The heartbeat runs
// every 10 s; a keepalive unanswered for 25 s is a lost connection, reported once as a transport error.
TEST_F(QuexonRtcSignalTest, AKeepaliveUnansweredFor25SecondsIsALostConnection) {
    const std::string noAck = "[QuexonRtcSignal]: Should do reconnect because no ack from RTC server";
    connect();
    const std::string t = expect(R"({"janus":"create","transaction":"$T"})");
    gatewaySends(R"({"janus":"success","transaction":"$T","data":{"id":5001}})", t);
    expect(R"({"janus":"attach","plugin":"janus.plugin.videoroom","transaction":"$T","session_id":5001})");

    // Answered keepalives over more than 25 s keep the line.
    for (int i = 0; i < 3; ++i) {
        // The three rounds come 10 s apart. A client that ignored the acks would measure the
        // silence from the first keepalive and report the loss too early for the 25 s check below.
        const std::optional<std::string> keepalive = m_gateway.nextMessage(30s);
        ASSERT_TRUE(keepalive.has_value());
        ASSERT_EQ(parse(*keepalive)["janus"], "keepalive");
        gatewaySends(R"({"janus":"ack","session_id":5001,"transaction":")" +
                     parse(*keepalive)["transaction"].asString() + R"("})");
    }
    // Taken after the last ack, so the time until the report is measured from the gateway's last
    // sign of life.
    const auto silentFrom = std::chrono::steady_clock::now();
    EXPECT_FALSE(m_events.waitFor("onSignalError(1)", 1, 1s));

    // The next keepalive may be 10 s away and then has 25 s to be answered, about 35 s in all, so
    // 60 s leaves room for a late check.
    ASSERT_TRUE(m_events.waitFor("onSignalError(1)", 1, 60s)) << "the unanswered keepalive is noticed";
    const auto noticedAfter = std::chrono::steady_clock::now() - silentFrom;
    EXPECT_GE(noticedAfter, 25s);
    EXPECT_EQ(m_log.count(noAck), 1);
    EXPECT_FALSE(m_events.waitFor("onSignalError(1)", 2, 1s)) << "reported once";
    EXPECT_EQ(m_events.calls().back(), "onSignalError(1)");
}

TEST_F(QuexonRtcSignalTest, TheHeartBeatSendsKeepalivesOnceTheSessionExists) {
    connect();
    const std::string t = expect(R"({"janus":"create","transaction":"$T"})");
    gatewaySends(R"({"janus":"success","transaction":"$T","data":{"id":5001}})", t);
    expect(R"({"janus":"attach","plugin":"janus.plugin.videoroom","transaction":"$T","session_id":5001})");
    const std::optional<std::string> keepalive = m_gateway.nextMessage(20s);
    ASSERT_TRUE(keepalive.has_value());
    const Json::Value message = parse(*keepalive);
    EXPECT_EQ(message["janus"], "keepalive");
    EXPECT_EQ(message["session_id"], 5001);
}

// One message after the join with its full effect: an empty call list is compared too, so such a
// row proves that nothing reached the handler.
struct DispatchCase {
    const char* name;
    const char* gatewayMessage;  // sent after the joined event
    Calls calls;                 // handler calls it causes
    const char* logLine;         // a line it writes, or empty
};

void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }

// Deeper than jsoncpp's stack limit, which it refuses by throwing.
const std::string kNestedTooDeep(1000, '[');
// The length is part of the log line, so it must match the 1000 characters above. Both strings are
// global because the table keeps pointers from c_str().
const std::string kNestedTooDeepLine = "[QuexonRtcSignal]: Fail to parse json: (not JSON, 1000 bytes)";

class DispatchTest : public QuexonRtcSignalTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(DispatchTest, HandlesTheMessage) {
    const DispatchCase& c = GetParam();
    joined();
    gatewaySends(c.gatewayMessage);
    expectNothingMore();
    EXPECT_EQ(callsAfterJoin(), c.calls);
    if (*c.logLine != '\0') {
        EXPECT_EQ(m_log.count(c.logLine), 1);
    }
}

// A reply counts when its transaction is pending; an unknown or missing one raises no call. An
// event or webrtcup needs a known sender, and the text "6001" is accepted like the number. A jsep
// without plugin data, or on another kind of message, is ignored. Unparsable text is logged by its
// length: the not_json row has 17 bytes, 9 up to the colon and 8 for the value with its comma.
// Comments in the JSON are accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, DispatchTest,
    ::testing::Values(
        DispatchCase{"ack",
                     R"({"janus":"ack","session_id":5001,"transaction":"abc"})",
                     {},
                     "[QuexonRtcSignal]: Just an ack"},
        DispatchCase{"unknown_success", R"({"janus":"success","transaction":"notpending12"})", {}, ""},
        DispatchCase{"unknown_error",
                     R"({"janus":"error","transaction":"notpending12","error":{"code":458}})",
                     {},
                     ""},
        DispatchCase{"success_without_transaction", R"({"janus":"success","data":{"id":1}})", {}, ""},
        DispatchCase{"missing_handle",
                     R"({"janus":"event","sender":4242,"plugindata":{"data":{"videoroom":"event"}}})",
                     {},
                     "[QuexonRtcSignal]: missing handle 4242"},
        DispatchCase{"webrtcup_missing_handle",
                     R"({"janus":"webrtcup","sender":4243})",
                     {},
                     "[QuexonRtcSignal]: missing handle 4243"},
        DispatchCase{"jsep_outside_plugin_event",
                     R"({"janus":"event","sender":6001,"jsep":{"type":"answer","sdp":"v=0"}})",
                     {},
                     ""},
        DispatchCase{"jsep_on_other_message",
                     R"({"janus":"hangup","sender":6001,"jsep":{"type":"answer","sdp":"v=0"}})",
                     {},
                     ""},
        DispatchCase{
            "being_kicked", R"({"janus":"being_kicked","session_id":5001})", {"onSignalWarning(2002)"}, ""},
        DispatchCase{"not_json",
                     R"({"janus":"event",)",
                     {},
                     "[QuexonRtcSignal]: Fail to parse json: (not JSON, 17 bytes)"},
        DispatchCase{"nested_too_deep", kNestedTooDeep.c_str(), {}, kNestedTooDeepLine.c_str()},
        DispatchCase{
            "no_janus",
            R"({"sender":6001,"plugindata":{"data":{"videoroom":"pushstream","configured":"add_ok"}}})",
            {},
            ""},
        DispatchCase{"webrtcup_sender_as_text",
                     R"({"janus":"webrtcup","sender":"6001"})",
                     {"onJoinSuccess(6001)"},
                     ""},
        DispatchCase{"comments_allowed",
                     "/* gateway */ {\"janus\":\"webrtcup\",\"sender\":6001}",
                     {"onJoinSuccess(6001)"},
                     ""}),
    [](const ::testing::TestParamInfo<DispatchCase>& info) { return std::string(info.param.name); });

struct PluginDataCase {
    const char* name;
    const char* data;  // plugindata.data of an event on the publisher handle
    Calls calls;
    const char* logLine;
};

void PrintTo(const PluginDataCase& c, std::ostream* os) { *os << c.name; }

class PluginDataTest : public QuexonRtcSignalTest, public ::testing::WithParamInterface<PluginDataCase> {};

TEST_P(PluginDataTest, RaisesTheHandlerCalls) {
    const PluginDataCase& c = GetParam();
    joined();
    pluginEvent(kPublisherHandle, c.data);
    expectNothingMore();
    EXPECT_EQ(callsAfterJoin(), c.calls);
    if (*c.logLine != '\0') {
        EXPECT_EQ(m_log.count(c.logLine), 1);
    }
}

// For add_ok the handler hears the URL first, then the psVolType value, then success. That value
// is passed on together with a URL: in the row with an empty psUrl the 2 is dropped. The failures
// map to codes: init_fail to 400, send_fail to 401 and add_nok to 402. An unknown configured text
// is logged, and a missing one raises no call.
INSTANTIATE_TEST_SUITE_P(
    Push, PluginDataTest,
    ::testing::Values(
        PluginDataCase{
            "add_ok", R"({"videoroom":"pushstream","configured":"add_ok"})", {"onRPSAddSuccess()"}, ""},
        PluginDataCase{
            "add_ok_with_url_and_type",
            R"({"videoroom":"pushstream","configured":"add_ok","psUrl":"rtmp://198.18.0.9/a","psVolType":2})",
            {"onRPSReceiveUrl(rtmp://198.18.0.9/a)", "onRPSVolIndicateType(2)", "onRPSAddSuccess()"},
            ""},
        PluginDataCase{"add_ok_with_empty_url",
                       R"({"videoroom":"pushstream","configured":"add_ok","psUrl":"","psVolType":2})",
                       {"onRPSAddSuccess()"},
                       ""},
        PluginDataCase{"add_ok_with_url_only",
                       R"({"videoroom":"pushstream","configured":"add_ok","psUrl":"rtmp://h/b"})",
                       {"onRPSReceiveUrl(rtmp://h/b)", "onRPSAddSuccess()"},
                       ""},
        PluginDataCase{
            "add_nok", R"({"videoroom":"pushstream","configured":"add_nok"})", {"onRPSError(402)"}, ""},
        PluginDataCase{"remove_ok",
                       R"({"videoroom":"pushstream","configured":"remove_ok"})",
                       {"onRPSRemoveSuccess()"},
                       ""},
        PluginDataCase{
            "send_fail", R"({"videoroom":"pushstream","configured":"send_fail"})", {"onRPSError(401)"}, ""},
        PluginDataCase{
            "init_fail", R"({"videoroom":"pushstream","configured":"init_fail"})", {"onRPSError(400)"}, ""},
        PluginDataCase{"other",
                       R"({"videoroom":"pushstream","configured":"later"})",
                       {},
                       "[QuexonRtcSignal]: undefined cfgInfo"},
        PluginDataCase{"missing", R"({"videoroom":"pushstream"})", {}, ""}),
    [](const ::testing::TestParamInfo<PluginDataCase>& info) { return std::string(info.param.name); });

// The fixture has already raised one joined call, so each row is a second joined event on the same
// handle, and the repeated onPublisherJoined is expected before the row's other calls. The flag
// and psVolType are accepted as the text "1", an empty psUrl again drops psVolType, and an event
// without an id raises nothing.
INSTANTIATE_TEST_SUITE_P(
    Joined, PluginDataTest,
    ::testing::Values(PluginDataCase{"same_id_destroyed",
                                     R"({"videoroom":"joined","id":77,"sameUidPubDestroyed":"1"})",
                                     {"onPublisherJoined(6001,77)", "onSignalWarning(2001)"},
                                     "[QuexonRtcSignal]: sameUidPubDestroyed"},
                      PluginDataCase{"push_url_and_type",
                                     R"({"videoroom":"joined","id":77,"psUrl":"rtmp://h/c","psVolType":"1"})",
                                     {"onPublisherJoined(6001,77)", "onRPSReceiveUrl(rtmp://h/c)",
                                      "onRPSVolIndicateType(1)"},
                                     ""},
                      PluginDataCase{"empty_push_url",
                                     R"({"videoroom":"joined","id":77,"psUrl":"","psVolType":1})",
                                     {"onPublisherJoined(6001,77)"},
                                     ""},
                      PluginDataCase{"without_id", R"({"videoroom":"joined","room":1234})", {}, ""}),
    [](const ::testing::TestParamInfo<PluginDataCase>& info) { return std::string(info.param.name); });

TEST_F(QuexonRtcSignalTest, AReplyAnsweredTwiceRunsItsCallbackOnce) {
    connect();
    const std::string t = expect(R"({"janus":"create","transaction":"$T"})");
    gatewaySends(R"({"janus":"success","transaction":"$T","data":{"id":5001}})", t);
    // The first reply used up the transaction, so this one finds no pending request. Running the
    // callback again would log session 5002 and send a second attach.
    gatewaySends(R"({"janus":"success","transaction":"$T","data":{"id":5002}})", t);
    expect(R"({"janus":"attach","plugin":"janus.plugin.videoroom","transaction":"$T","session_id":5001})");
    expectNothingMore();
    EXPECT_EQ(m_log.count("[QuexonRtcSignal]: SessionId = 5001"), 1);
    EXPECT_EQ(m_log.count("[QuexonRtcSignal]: SessionId = 5002"), 0);
}

TEST_F(QuexonRtcSignalTest, SessionCreationErrorIsReported) {
    connect();
    const std::string t = expect(R"({"janus":"create","transaction":"$T"})");
    gatewaySends(R"({"janus":"error","transaction":"$T","error":{"code":490,"reason":"no"}})", t);
    ASSERT_TRUE(m_events.waitFor("onSignalError(2)"));
    expectNothingMore();
    EXPECT_EQ(m_log.count("[QuexonRtcSignal]: createSession: onError"), 1);
}

TEST_F(QuexonRtcSignalTest, TransportFailureIsReported) {
    joined();
    m_gateway.drop();
    ASSERT_TRUE(m_events.waitFor("onSignalError(1)"));
}

// The engine retries on the same report as for a dropped connection.
TEST_F(QuexonRtcSignalTest, AMessageAboveTheLimitIsReportedAsATransportFailure) {
    joined();
    // One byte above the limit. The content does not matter, since the client must refuse the
    // message by its size, and the connection must end as well.
    m_gateway.send(std::string(QuexonWebsocket::kMaxMessageSize + 1, ' '));
    ASSERT_TRUE(m_events.waitFor("onSignalError(1)"));
    EXPECT_TRUE(m_gateway.waitClosed());
}

TEST_F(QuexonRtcSignalTest, SendingBeforeTheSocketOpensIsDropped) {
    Json::Value message;
    message["janus"] = "early";
    // No connection was opened, so the message is dropped; the log line is already there when
    // sendMsg returns, and the test needs no wait.
    m_signal->sendMsg(message);
    EXPECT_EQ(m_log.count("[QuexonRtcSignal]: Can not send message while socket is not connected"), 1);
}

struct RoomCase {
    const char* channel;
    const char* createReplyData;  // plugindata.data of the create-room success
    bool joins;
};

void PrintTo(const RoomCase& c, std::ostream* os) { *os << "room " << c.channel; }

class RoomCheckTest : public QuexonRtcSignalTest, public ::testing::WithParamInterface<RoomCase> {};

TEST_P(RoomCheckTest, JoinsOnlyTheRequestedRoom) {
    const RoomCase& c = GetParam();
    const std::string channel = c.channel;
    connect(channel);
    std::string t = expect(R"({"janus":"create","transaction":"$T"})");
    gatewaySends(R"({"janus":"success","transaction":"$T","data":{"id":5001}})", t);
    t = expect(
        R"({"janus":"attach","plugin":"janus.plugin.videoroom","transaction":"$T","session_id":5001})");
    gatewaySends(R"({"janus":"success","transaction":"$T","data":{"id":6001}})", t);
    t = expect(R"({"janus":"message","body":{"request":"create","room":")" + channel +
               R"("},"transaction":"$T","session_id":5001,"handle_id":6001})");
    gatewaySends(std::string(R"({"janus":"success","transaction":"$T","sender":6001,"plugindata":{"data":)") +
                     c.createReplyData + "}}",
                 t);
    if (c.joins) {
        expect(
            R"({"janus":"message","body":{"request":"join","room":")" + channel +
            R"(","ptype":"publisher","display":"win-test"},"transaction":"$T","session_id":5001,"handle_id":6001})");
        expectNothingMore();
        EXPECT_EQ(m_events.calls(), Calls{"onSignalConnected()"});
    } else {
        ASSERT_TRUE(m_events.waitFor("onSignalError(0)"));
        expectNothingMore();
        EXPECT_EQ(m_log.count("[QuexonRtcSignal]: room is invalid, set to " + channel + ", return 77"), 1);
    }
}

// The room is compared as text: the number 77 and the string "77" both match channel 77, but
// channel 077 does not match although the numbers are equal. The 427 reply, which says the room
// exists, names no room and is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoomCheckTest,
    ::testing::Values(RoomCase{"77", R"({"videoroom":"created","room":77})", true},
                      RoomCase{"077", R"({"videoroom":"created","room":77})", false},
                      RoomCase{"78", R"({"videoroom":"created","room":77})", false},
                      RoomCase{"77", R"({"videoroom":"created","room":"77"})", true},
                      RoomCase{"1234", R"({"videoroom":"event","error_code":427,"error":"exists"})", true}));

TEST_F(QuexonRtcSignalTest, RoomCreationErrorStopsTheJoin) {
    connect();
    std::string t = expect(R"({"janus":"create","transaction":"$T"})");
    gatewaySends(R"({"janus":"success","transaction":"$T","data":{"id":5001}})", t);
    t = expect(
        R"({"janus":"attach","plugin":"janus.plugin.videoroom","transaction":"$T","session_id":5001})");
    gatewaySends(R"({"janus":"success","transaction":"$T","data":{"id":6001}})", t);
    t = expect(
        R"({"janus":"message","body":{"request":"create","room":"1234"},"transaction":"$T","session_id":5001,"handle_id":6001})");
    // An error reply, unlike the 427 event in the room table, stops the flow: no join may follow.
    gatewaySends(R"({"janus":"error","transaction":"$T","error":{"code":457,"reason":"x"}})", t);
    expectNothingMore();
    EXPECT_EQ(m_log.count("[QuexonRtcSignal]: publisherCreateRoom: onError"), 1);
}

TEST_F(QuexonRtcSignalTest, AttachWithoutAHandleIdStopsTheFlow) {
    connect();
    std::string t = expect(R"({"janus":"create","transaction":"$T"})");
    gatewaySends(R"({"janus":"success","transaction":"$T","data":{"id":5001}})", t);
    t = expect(
        R"({"janus":"attach","plugin":"janus.plugin.videoroom","transaction":"$T","session_id":5001})");
    // The reply is a success but has no data.id. Without a handle there is nothing to create a
    // room on, so no request may follow.
    gatewaySends(R"({"janus":"success","transaction":"$T","data":{}})", t);
    expectNothingMore();
    EXPECT_EQ(m_log.count("[QuexonRtcSignal]: publisherCreateHandle: onSuccess - fail to parse jason"), 1);
}

const char* const kJoinRequest =
    R"({"janus":"message","body":{"request":"join","room":"1234","ptype":"publisher","display":"win-test"},)"
    R"("transaction":"$T","session_id":5001,"handle_id":6001})";

// The extra text goes inside the data object after the error member and must start with a comma.
// $T stays in place for gatewaySends to fill.
std::string joinError(int code, const std::string& extra = "") {
    return R"({"janus":"event","session_id":5001,"sender":6001,"transaction":"$T","plugindata":)"
           R"({"plugin":"janus.plugin.videoroom","data":{"videoroom":"event","error_code":)" +
           std::to_string(code) + R"(,"error":"refused")" + extra + "}}}";
}

TEST_F(QuexonRtcSignalTest, JoinError436DestroysTheOldSessionAndJoinsAgain) {
    std::string t = joinRoom();
    gatewaySends(joinError(436, R"(,"old_sessionId":4444)"), t);
    // The destroy request must name the old session 4444, not the client's own 5001; after its
    // success the same join is sent again.
    t = expect(R"({"janus":"destroy","transaction":"$T","session_id":4444})");
    gatewaySends(R"({"janus":"success","session_id":4444,"transaction":"$T"})", t);
    // t now holds the id of the repeated join, since each attempt has a new one and the next error
    // must answer the latest.
    t = expect(kJoinRequest);
    EXPECT_EQ(m_log.count("[QuexonRtcSignal]: destroy session successfully!"), 1);
    // A failed destroy joins again only when the old session no longer exists (458).
    gatewaySends(joinError(436, R"(,"old_sessionId":4444)"), t);
    t = expect(R"({"janus":"destroy","transaction":"$T","session_id":4444})");
    gatewaySends(
        R"({"janus":"error","session_id":4444,"transaction":"$T","error":{"code":458,"reason":"gone"}})", t);
    t = expect(kJoinRequest);
    gatewaySends(joinError(436, R"(,"old_sessionId":4444)"), t);
    t = expect(R"({"janus":"destroy","transaction":"$T","session_id":4444})");
    // With 490 the old session may still exist, so the client gives up and no further join may
    // follow.
    gatewaySends(
        R"({"janus":"error","session_id":4444,"transaction":"$T","error":{"code":490,"reason":"no"}})", t);
    expectNothingMore();
    EXPECT_EQ(m_log.count("[QuexonRtcSignal]: Fail to destroy session!"), 2);
}

TEST_F(QuexonRtcSignalTest, JoinError426CreatesTheRoomAndJoinsAgain) {
    std::string t = joinRoom();
    // Error 426 sends the client back to creating the room, on the same session and handle; the
    // join follows the reply as it did the first time.
    gatewaySends(joinError(426), t);
    t = expect(
        R"({"janus":"message","body":{"request":"create","room":"1234"},"transaction":"$T","session_id":5001,"handle_id":6001})");
    gatewaySends(
        R"({"janus":"success","transaction":"$T","plugindata":{"data":{"videoroom":"created","room":1234}}})",
        t);
    expect(kJoinRequest);
    expectNothingMore();
}

struct OtherJoinErrorCase {
    const char* name;
    std::string error;
    const char* signalError;  // what the handler hears, or null for nothing
};

void PrintTo(const OtherJoinErrorCase& c, std::ostream* os) { *os << c.name; }

class OtherJoinErrorTest : public QuexonRtcSignalTest, public ::testing::WithParamInterface<OtherJoinErrorCase> {};

// A 436 that names no old session leaves our id held elsewhere: the retry policy takes over. Any other
// code only logs.
TEST_P(OtherJoinErrorTest, LogsAndHandsAHeldIdToTheRetryPolicy) {
    const OtherJoinErrorCase& c = GetParam();
    const std::string t = joinRoom();
    gatewaySends(c.error, t);
    if (c.signalError != nullptr) {
        EXPECT_TRUE(m_events.waitFor(c.signalError));
    }
    expectNothingMore();
    EXPECT_EQ(m_log.count("[QuexonRtcSignal]: publisherJoinRoom: onError"), 1);
    // rfind with position 0 tests for a prefix: no signal error except the row's own may be in the
    // list.
    for (const std::string& call : m_events.calls()) {
        if (c.signalError == nullptr || call != c.signalError) {
            EXPECT_NE(call.rfind("onSignalError", 0), 0u) << call;
        }
    }
    // The error named the join: its transaction is gone.
    gatewaySends(joinError(426), t);
    // Were the join still pending, the 426 just sent would make the client create the room, and
    // this check would read that request instead of its marker.
    expectNothingMore();
}

// An old_sessionId of 0 is treated like a missing one, so there is nothing to destroy and the
// handler hears error 2. Code 400 is not one the client recovers from, and it raises no signal
// error.
INSTANTIATE_TEST_SUITE_P(
    Cases, OtherJoinErrorTest,
    ::testing::Values(OtherJoinErrorCase{"HeldIdWithoutOldSession", joinError(436), "onSignalError(2)"},
                      OtherJoinErrorCase{"HeldIdWithOldSessionZero", joinError(436, R"(,"old_sessionId":0)"),
                                         "onSignalError(2)"},
                      OtherJoinErrorCase{"OtherCode", joinError(400), nullptr}),
    [](const ::testing::TestParamInfo<OtherJoinErrorCase>& info) { return std::string(info.param.name); });

TEST_F(QuexonRtcSignalTest, CloseForgetsHandlesAndANewConnectionCreatesANewSession) {
    joined();
    m_signal->closeConnection();
    ASSERT_TRUE(m_gateway.waitClosed());
    // The helper now waits for the second connection. The client must start with a new session,
    // 5002, instead of using 5001 again.
    connect();
    const std::string t = expect(R"({"janus":"create","transaction":"$T"})");
    gatewaySends(R"({"janus":"success","transaction":"$T","data":{"id":5002}})", t);
    expect(R"({"janus":"attach","plugin":"janus.plugin.videoroom","transaction":"$T","session_id":5002})");
    // Handle 6001 belonged to the closed session, so an event for it is now reported as missing.
    gatewaySends(R"({"janus":"webrtcup","sender":6001})");
    ASSERT_TRUE(m_log.waitFor("[QuexonRtcSignal]: missing handle 6001"));
    expectNothingMore();
}

TEST_F(QuexonRtcSignalTest, ReconnectCreatesANewSessionAtOnce) {
    joined();
    m_gateway.drop();
    ASSERT_TRUE(m_events.waitFor("onSignalError(1)"));
    // Called directly and not through connect, which leaves m_connections at 1; the counts below
    // are therefore written out as 2.
    m_signal->reconnect("127.0.0.1", m_gateway.port(), "1234", kOwnId);
    ASSERT_TRUE(m_gateway.waitConnected(2).has_value());
    ASSERT_TRUE(m_events.waitFor("onSignalConnected()", 2));
    const std::string t = expect(R"({"janus":"create","transaction":"$T"})");
    gatewaySends(R"({"janus":"success","transaction":"$T","data":{"id":5003}})", t);
    expect(R"({"janus":"attach","plugin":"janus.plugin.videoroom","transaction":"$T","session_id":5003})");
}

// Runs the small program that prints its first id. If it cannot be started or prints nothing, the
// result is an empty string, which cannot equal the expected id.
std::string firstTransactionIdOfANewProcess() {
    const std::string command =
        std::string(TANDREL_BINARY_DIR) + "/tests/sdk/signal/signal_first_transaction_id";
    FILE* output = popen(command.c_str(), "r");
    if (output == nullptr) {
        return {};
    }
    char line[64] = {};
    const bool read = std::fgets(line, sizeof(line), output) != nullptr;
    pclose(output);
    std::string id = read ? line : "";
    if (!id.empty() && id.back() == '\n') {
        id.pop_back();
    }
    return id;
}

TEST(TransactionIdTest, TheFirstIdIsTheSameInEveryProcess) {
    // Twelve draws over the 62-character alphabet from a Mersenne Twister with its default seed.
    std::mt19937 generator;
    // Both bounds are included, so 0 to 61 covers the 62 characters. The C++ standard fixes the
    // generator's numbers but not how this distribution maps them, so the test and the SDK must
    // use the same standard library.
    std::uniform_int_distribution<int> distribution(0, 61);
    const std::string alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string expected;
    for (int i = 0; i < 12; ++i) {
        expected += alphabet[distribution(generator)];
    }
    // Run twice, as two equal answers show that the id depends neither on the time nor on the
    // process.
    EXPECT_EQ(firstTransactionIdOfANewProcess(), expected);
    EXPECT_EQ(firstTransactionIdOfANewProcess(), expected);
}

}  // namespace
}  // namespace qxrtc
