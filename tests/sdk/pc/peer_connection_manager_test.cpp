// The connection manager against a real factory on the file audio device, without a gateway: the
// publisher's offer, a subscriber answering that offer, the publisher applying the rewritten answer,
// duplicates, leaving, the engine reactions to ICE events and the failures that only log.
#include <api/jsep.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>

#include "sdk_log_capture.h"
#include "pc_test_env.h"
#include "sdk/engine/janus_connection.h"

namespace qxrtc {
namespace {

using Record = test::RecordingLink::Record;

// Drives the connection manager with real peer connections, playing both ends in one process: the
// publisher's recorded offer is handed to a subscriber as remote JSEP, and the subscriber's answer
// goes back to the publisher. SDP work finishes asynchronously, so tests wait on the link record
// or on captured log lines before they check results. createPeerConnection() and the manager's own
// ICE and SDP callbacks are called on the RTC thread through BlockingCall, while joining, remote
// JSEP and leaving are called from the test thread.
Json::Value jsepOf(const std::string& type, const std::string& sdp) {
    Json::Value jsep;
    jsep["type"] = type;
    jsep["sdp"] = sdp;
    return jsep;
}

class PeerConnectionManagerTest : public testing::Test {
protected:
    // Publisher handle 1 (feed 100) offers; subscriber handle 2 (feed 100) answers the offer.
    void exchangeOfferAndAnswer() {
        pcs.manager.onPublisherJoined(1, 100);
        // The offer is created asynchronously, so its text may be read from the record only after
        // this wait.
        ASSERT_TRUE(pcs.link.waitFor([](const Record& r) { return r.offers.size() == 1; }));
        pcs.manager.subscriberHandleRemoteJsep(2, 100, "guest",
                                               jsepOf("offer", pcs.link.record().offers[0].second));
        ASSERT_TRUE(pcs.link.waitFor([](const Record& r) { return r.answers.size() == 1; }));
    }

    // Gives the remote description as SDP text, or an empty string when the handle is unknown or
    // no remote description is set yet. The text is copied out inside the callback, so no
    // reference to the connection outlives it.
    std::string remoteSdp(uint64_t handleId) {
        std::string sdp;
        pcs.manager.withConnection(handleId, [&](JanusConnection& c) {
            if (c.peerConnection->remote_description() != nullptr) {
                c.peerConnection->remote_description()->ToString(&sdp);
            }
        });
        return sdp;
    }

    // Declared before the environment, so it is built first and destroyed last and also covers the
    // manager's construction and teardown.
    test::SdkLogCapture logs;
    test::ManagerEnv pcs;
};

TEST_F(PeerConnectionManagerTest, PublisherOffersAndAppliesRewrittenAnswer) {
    // Set before the exchange, so that the answer applied later carries 32000.
    pcs.manager.setMaxAverageBitrate(32000);
    exchangeOfferAndAnswer();
    // record() returns a copy, so this snapshot does not change while later events are recorded.
    const Record offered = pcs.link.record();
    EXPECT_EQ(offered.offers[0].first, 1u);
    EXPECT_NE(offered.offers[0].second.find("a=rtpmap:111 opus/48000/2"), std::string::npos);
    EXPECT_NE(offered.offers[0].second.find("a=msid:QXRTCs QXRTCa0"), std::string::npos);
    EXPECT_EQ(offered.answers[0].first, 2u);
    // An answer can only be applied once the local offer is in place, so the test waits for that
    // before it passes the answer on.
    EXPECT_TRUE(logs.waitForContaining("local SDP set successfully", test::kEventTimeout));

    pcs.manager.onPublisherRemoteJsep(1, 100, jsepOf("answer", offered.answers[0].second));
    ASSERT_TRUE(logs.waitForContaining("info [QuexonRtcEngineImpl]: remote SDP set successfully", test::kEventTimeout));
    const std::string applied = remoteSdp(1);
    // These parameters come from the rewrite of the answer, with the bitrate set at the start of
    // the test. The whole SDP is printed if a check fails.
    EXPECT_NE(applied.find("maxaveragebitrate=32000"), std::string::npos) << applied;
    EXPECT_NE(applied.find("setlossrateself=1"), std::string::npos) << applied;
    EXPECT_NE(applied.find("inbandfeclossrate=50"), std::string::npos) << applied;
    // The line is logged at warning level on the successful path too, so one warning is expected
    // here and does not mean failure.
    EXPECT_EQ(logs.countContaining("warning [QuexonRtcEngineImpl]: onPublisherRemoteJsep: SetRemoteDescription"), 1);
    // Applying the answer must not trigger another offer.
    EXPECT_EQ(pcs.link.record().offers.size(), 1u);
}

TEST_F(PeerConnectionManagerTest, SubscriberAppliesOfferUnchangedThenSendsAnswer) {
    exchangeOfferAndAnswer();
    const std::string applied = remoteSdp(2);
    // The Opus rewrite belongs to the publisher's side. The subscriber must apply the offer as
    // received, so its remote description has to match the recorded offer character for character.
    EXPECT_EQ(applied.find("setlossrateself"), std::string::npos);
    EXPECT_EQ(applied, pcs.link.record().offers[0].second);
    const int remoteSet = logs.find("answer remote sdp set successfully");
    // A negative position means the line is missing. It is ruled out first, because any position
    // found would be greater than it and the order check below would pass for the wrong reason.
    ASSERT_GE(remoteSet, 0);
    EXPECT_GT(logs.find("answer local sdp set successfully"), remoteSet);
    EXPECT_GE(logs.find("subscriberHandleRemoteJsep: [handleId](2) - [feedId](100) - [display](guest)"), 0);
    // Handles 1 and 2 both belong to feed 100, and the lookup by feed keeps one handle.
    EXPECT_EQ(pcs.manager.handleIdOfFeed(100), std::optional<uint64_t>(2));  // the later entry wins
}

TEST_F(PeerConnectionManagerTest, SecondJoinedForTheHandleCreatesNoSecondOffer) {
    pcs.manager.onPublisherJoined(1, 100);
    ASSERT_TRUE(pcs.link.waitFor([](const Record& r) { return r.offers.size() == 1; }));
    // Same handle again: creation is refused, and the call ends before it asks for an offer, so
    // "create offer" stays at one and the first connection remains.
    pcs.manager.onPublisherJoined(1, 100);
    EXPECT_EQ(logs.countContaining("warning [QuexonRtcEngineImpl]: Try to create a PeerConnection is existed!!!"), 1);
    EXPECT_EQ(logs.countContaining("error [QuexonRtcEngineImpl]: onPublisherJoined: Fail to create PeerConnection"), 1);
    EXPECT_EQ(logs.countContaining("create offer"), 1);
    EXPECT_EQ(pcs.manager.connectionCount(), 1u);
}

TEST_F(PeerConnectionManagerTest, ConnectionsUseTheTurnServerOfTheDispatchAnswer) {
    pcs.manager.setTurnServer("127.0.0.2", 3478);
    ASSERT_TRUE(
        pcs.env.thread()->BlockingCall([&] { return pcs.manager.createPeerConnection(1, 100, true); }));
    webrtc::PeerConnectionInterface::IceServers servers;
    ASSERT_TRUE(pcs.manager.withConnection(
        1, [&](JanusConnection& c) { servers = c.peerConnection->GetConfiguration().servers; }));
    // There are servers at all only because ManagerEnv sets QXRTC_TURN_PASSWORD; an empty password
    // gives an empty list.
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].uri, "turn:127.0.0.2:3478");
    EXPECT_EQ(servers[1].uri, "turn:127.0.0.2:3478?transport=tcp");
    // The default user name, which holds as long as QXRTC_TURN_USER is not set.
    EXPECT_EQ(servers[0].username, "quexon");
}

TEST_F(PeerConnectionManagerTest, LeavingRaisesUserOfflineWithStoredFeedAndRemoves) {
    ASSERT_TRUE(
        pcs.env.thread()->BlockingCall([&] { return pcs.manager.createPeerConnection(20, 200, false); }));
    EXPECT_EQ(pcs.manager.handleIdOfFeed(200), std::optional<uint64_t>(20));

    // The feed passed in, 999, differs on purpose from the 200 stored at creation. The offline
    // event must report the stored one, with reason 0.
    pcs.manager.onLeaving(20, 999, "guest");
    EXPECT_EQ(pcs.link.record().offline, (std::vector<std::pair<uint64_t, int>>{{200, 0}}));
    EXPECT_EQ(pcs.manager.connectionCount(), 0u);
    EXPECT_EQ(pcs.manager.handleIdOfFeed(200), std::nullopt);

    // A second leave for the same handle raises no further event. Both warnings below are
    // expected, because onLeaving() still goes on to deletePeerConnection() when it finds nothing.
    pcs.manager.onLeaving(20, 200, "guest");
    EXPECT_EQ(pcs.link.record().offline.size(), 1u);
    EXPECT_EQ(logs.countContaining("warning [QuexonRtcEngineImpl]: onLeaving: not found PeerConnection"), 1);
    EXPECT_EQ(logs.countContaining("warning [QuexonRtcEngineImpl]: deletePeerConnection: not found PeerConnection"), 1);
}

TEST_F(PeerConnectionManagerTest, DeletingAnOlderHandleKeepsTheFeedsNewerHandle) {
    pcs.env.thread()->BlockingCall([&] {
        pcs.manager.createPeerConnection(20, 200, false);
        pcs.manager.createPeerConnection(21, 200, false);
    });
    // Feed 200 pointed to handle 20 and then to 21. Deleting 20 may remove the feed's entry only
    // if it still points to 20; otherwise the live handle 21 could no longer be found by feed.
    pcs.manager.deletePeerConnection(20);
    EXPECT_EQ(pcs.manager.handleIdOfFeed(200), std::optional<uint64_t>(21));
}

TEST_F(PeerConnectionManagerTest, MarkJoinedGivesFeedAndElapsed) {
    pcs.env.thread()->BlockingCall([&] { pcs.manager.createPeerConnection(3, 300, false); });
    const auto joined = pcs.manager.markJoined(3);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->feedId, 300u);
    // Zero is allowed, as creation and joining can fall within the same millisecond.
    EXPECT_GE(joined->elapsedMs, 0);
    int64_t connectedAt = 0;
    pcs.manager.withConnection(3, [&](JanusConnection& c) { connectedAt = c.connectedAt; });
    EXPECT_GT(connectedAt, 0);
    // Handle 4 was never created, so there is no feed or time to give.
    EXPECT_EQ(pcs.manager.markJoined(4), std::nullopt);
}

TEST_F(PeerConnectionManagerTest, SubscriberIceFailureQueuesReconnect) {
    pcs.manager.onPublisherJoined(1, 100);
    pcs.env.thread()->BlockingCall([&] { pcs.manager.createPeerConnection(2, 200, false); });
    // The failure is raised by hand through the subscriber's observer, so the test needs no real
    // network loss.
    pcs.manager.withConnection(2, [](JanusConnection& c) {
        c.observer->OnIceConnectionChange(webrtc::PeerConnectionInterface::kIceConnectionFailed);
    });
    // There is no wait, so the reconnect must already be recorded when withConnection() returns.
    EXPECT_EQ(pcs.link.record().reconnects, 1);
    EXPECT_EQ(
        logs.countContaining(
            "error [QuexonRtcEngineImpl]: qxrtc::QuexonRtcEngineImpl::onIceConnectionFailed: [handleId](2)"),
        1);
}

TEST_F(PeerConnectionManagerTest, IceConnectedStampsTheConnection) {
    pcs.env.thread()->BlockingCall([&] { pcs.manager.createPeerConnection(2, 200, false); });
    int64_t connectedAt = 0;
    pcs.manager.withConnection(2, [&](JanusConnection& c) {
        // The observer calls back into the manager while withConnection() is still running its
        // callback. The manager must therefore allow this nested call, and the stamp must be set
        // by the time the next line reads it.
        c.observer->OnIceConnectionChange(webrtc::PeerConnectionInterface::kIceConnectionConnected);
        connectedAt = c.connectedAt;
    });
    EXPECT_GT(connectedAt, 0);
    EXPECT_EQ(logs.countContaining("qxrtc::QuexonRtcEngineImpl::onIceConnected: [handleId](2) - [elpase]("), 1);
    // An event for a handle that does not exist is logged and changes nothing else here.
    pcs.env.thread()->BlockingCall([&] { pcs.manager.onIceConnected(9); });
    EXPECT_EQ(logs.countContaining("onIceConnected: not found PeerConnect"), 1);
}

TEST_F(PeerConnectionManagerTest, CandidatesGoToTheSignallingClient) {
    webrtc::SdpParseError error;
    std::unique_ptr<webrtc::IceCandidateInterface> candidate(webrtc::CreateIceCandidate(
        "0", 0, "candidate:1 1 udp 2122260223 198.18.0.1 50000 typ host generation 0", &error));
    pcs.env.thread()->BlockingCall([&] {
        // The test keeps ownership of the candidate and lends a plain pointer for the call.
        pcs.manager.onIceCandidate(1, candidate.get());
        // A null candidate marks the end of gathering and reaches the link as
        // trickleCandidateComplete().
        pcs.manager.onIceCandidate(1, nullptr);
        pcs.link.setSignalling(false);
        // The link now returns false, which the manager reports as the missing websocket. The link
        // still records the call, hence two completions for handle 1 below but just one error.
        pcs.manager.onIceCandidate(1, nullptr);
    });
    const Record r = pcs.link.record();
    ASSERT_EQ(r.candidates.size(), 1u);
    EXPECT_NE(r.candidates[0].second.find("198.18.0.1 50000 typ host"), std::string::npos);
    EXPECT_EQ(r.completed, (std::vector<uint64_t>{1, 1}));
    EXPECT_EQ(logs.countContaining("error [QuexonRtcEngineImpl]: the websocket is not setted"), 1);
}

// One JSEP value without a usable sdp. The publisher flag picks the manager method to call, and
// line is the warning it must log exactly once.
struct JsepCase {
    const char* name;
    Json::Value jsep;
    bool publisher;
    const char* line;
};

void PrintTo(const JsepCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from testing::Test, so the parameter is added through
// WithParamInterface; TestWithParam would bring in a second Test base.
class JsepWithoutSdpTest : public PeerConnectionManagerTest, public testing::WithParamInterface<JsepCase> {};

TEST_P(JsepWithoutSdpTest, OnlyWarns) {
    const JsepCase& c = GetParam();
    if (c.publisher) {
        pcs.manager.onPublisherRemoteJsep(1, 100, c.jsep);
    } else {
        pcs.manager.subscriberHandleRemoteJsep(2, 100, "guest", c.jsep);
    }
    EXPECT_EQ(logs.countContaining(c.line), 1);
    // The missing sdp is noticed before any connection is looked up or created, so a bad
    // subscriber offer leaves no half-made connection behind.
    EXPECT_EQ(pcs.manager.connectionCount(), 0u);
}

Json::Value typeOnly() {
    Json::Value jsep;
    jsep["type"] = "answer";
    return jsep;
}

// The rows cover an absent sdp, a JSEP that is a plain string and so has no members to look up,
// and an sdp of a type that cannot be read as text.
INSTANTIATE_TEST_SUITE_P(
    Table, JsepWithoutSdpTest,
    testing::Values(
        JsepCase{"PublisherNoSdp", typeOnly(), true, "onPublisherRemoteJsep: not found sdp in json"},
        JsepCase{"PublisherNotObject", Json::Value("sdp"), true,
                 "onPublisherRemoteJsep: not found sdp in json"},
        JsepCase{"SubscriberNoSdp", typeOnly(), false, "subscriberHandleRemoteJsep: not found sdp in json"},
        JsepCase{"SubscriberSdpIsObject",
                 [] {
                     Json::Value jsep;
                     // Assigning through two keys makes sdp an object, so the member exists but
                     // has no string form.
                     jsep["sdp"]["x"] = 1;
                     return jsep;
                 }(),
                 false, "subscriberHandleRemoteJsep: not found sdp in json"}),
    [](const testing::TestParamInfo<JsepCase>& info) { return std::string(info.param.name); });

TEST_F(PeerConnectionManagerTest, AnswerThatDoesNotParseFailsThroughTheObserver) {
    pcs.manager.onPublisherJoined(1, 100);
    ASSERT_TRUE(pcs.link.waitFor([](const Record& r) { return r.offers.size() == 1; }));
    Json::Value jsep;
    jsep["sdp"] = 12345;  // a number is read as its text, which is no SDP
    // Unlike an object, the number passes the sdp check as the text "12345". The error therefore
    // arrives later, through the observer, and has to be waited for.
    pcs.manager.onPublisherRemoteJsep(1, 100, jsep);
    EXPECT_TRUE(logs.waitForContaining("onSetSdpFailure[handleId](1) - [error](RTCError)", test::kEventTimeout));
}

TEST_F(PeerConnectionManagerTest, EventsForUnknownHandlesAreLogged) {
    // The sdp member is present, so the call gets past that check and stops at the lookup of
    // handle 8, which was never created.
    pcs.manager.onPublisherRemoteJsep(8, 100, jsepOf("answer", "v=0\r\n"));
    pcs.manager.deletePeerConnection(8);
    pcs.env.thread()->BlockingCall([&] {
        pcs.manager.onCreateSdpSuccess(8,
                                       webrtc::CreateSessionDescription(webrtc::SdpType::kOffer, "v=0\r\n"));
        pcs.manager.onSetSdpSuccess(8, nullptr);
    });
    EXPECT_EQ(logs.countContaining("onPublisherRemoteJsep: not found PeerConnection"), 1);
    EXPECT_EQ(logs.countContaining("deletePeerConnection: not found PeerConnection"), 1);
    EXPECT_EQ(logs.countContaining("error [QuexonRtcEngineImpl]: onCreateSdpSuccess: not found PeerConnection"), 1);
    EXPECT_EQ(logs.countContaining("error [QuexonRtcEngineImpl]: onSetSdpSuccess: not found PeerConnection"), 1);
}

TEST_F(PeerConnectionManagerTest, CloseAllForgetsEveryConnectionAndDropsLateEvents) {
    exchangeOfferAndAnswer();
    // Both connections are live and may still be gathering candidates, so events can arrive during
    // and after this call.
    pcs.manager.closeAll();
    EXPECT_EQ(pcs.manager.connectionCount(), 0u);
    // The lookup by feed has to be emptied along with the connections, or it would return a handle
    // that no longer exists.
    EXPECT_EQ(pcs.manager.handleIdOfFeed(100), std::nullopt);
    EXPECT_FALSE(pcs.manager.withConnection(1, [](JanusConnection&) {}));
}

}  // namespace
}  // namespace qxrtc
