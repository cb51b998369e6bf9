// The observers' relay: ICE states to handler calls and log lines, candidates, remote streams, and the
// create/set description observers with attached and detached contexts. Callbacks are driven on the
// RTC thread as WebRTC would.
#include "sdk/engine/pc_observers.h"

#include <api/jsep.h>
#include <api/rtc_error.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sdk_log_capture.h"
#include "pc_test_env.h"
#include "sdk/engine/janus_connection.h"

namespace qxrtc {
namespace {

using State = webrtc::PeerConnectionInterface::IceConnectionState;

// Records the relay's calls; used on the RTC thread only, read after a blocking call.
class RecordingHandler : public PcEventHandler {
public:
    void onIceCandidate(uint64_t handleId, const webrtc::IceCandidateInterface* candidate) override {
        // Only the presence of the candidate is recorded, and the pointer is not kept: the caller
        // still owns it.
        calls.push_back("onIceCandidate " + std::to_string(handleId) + (candidate ? " candidate" : " null"));
    }
    void onIceCandidateRemoved(const std::vector<cricket::Candidate>& candidates) override {
        calls.push_back("onIceCandidateRemoved " + std::to_string(candidates.size()));
    }
    void onIceConnected(uint64_t handleId) override {
        calls.push_back("onIceConnected " + std::to_string(handleId));
    }
    void onIceConnectionFailed(uint64_t handleId) override {
        calls.push_back("onIceConnectionFailed " + std::to_string(handleId));
    }
    // The handler becomes the owner here. Keeping the description in created keeps raw pointers to
    // it valid until the next success replaces it.
    void onCreateSdpSuccess(uint64_t handleId,
                            std::unique_ptr<webrtc::SessionDescriptionInterface> desc) override {
        calls.push_back("onCreateSdpSuccess " + std::to_string(handleId));
        created = std::move(desc);
    }
    void onSetSdpSuccess(uint64_t handleId, const webrtc::SessionDescriptionInterface* desc) override {
        calls.push_back("onSetSdpSuccess " + std::to_string(handleId));
        // Borrowed pointer, kept to compare addresses with the description that was created.
        setWith = desc;
    }
    void onCreateSdpFailure(uint64_t handleId, const std::string& message) override {
        // The message becomes part of the recorded call, so a test on the whole list also pins the
        // text handed to the handler.
        calls.push_back("onCreateSdpFailure " + std::to_string(handleId) + " " + message);
    }
    void onSetSdpFailure(uint64_t handleId, const std::string& message) override {
        calls.push_back("onSetSdpFailure " + std::to_string(handleId) + " " + message);
    }

    // One entry per call in order of arrival. Comparing the whole vector therefore catches
    // missing, extra and reordered calls.
    std::vector<std::string> calls;
    std::unique_ptr<webrtc::SessionDescriptionInterface> created;
    const webrtc::SessionDescriptionInterface* setWith = nullptr;
};

// Each onRtc call builds a fresh connection and observer, while the handler and the captured log
// last for the whole test and are checked afterwards.
class PcObserversTest : public testing::Test {
protected:
    // Runs the work on the RTC thread with a connection record of handle 5, feed 50.
    void onRtc(const std::function<void(JanusConnection&, RtcPcObserver&)>& work, bool attached = true) {
        // BlockingCall returns only after the lambda has finished, so capturing locals by
        // reference is fine and the test thread can read the handler's records without a lock.
        env.thread()->BlockingCall([&] {
            // Declared before the observer that points to it, so it is destroyed after the
            // observer.
            JanusConnection connection(5, 50);
            RtcPcObserver observer(&connection);
            if (attached) {
                observer.setHandler(&handler);
            }
            work(connection, observer);
        });
    }

    // Declared before env, so capturing begins before the factory is made and ends after it is
    // gone.
    test::SdkLogCapture logs;
    test::PcEnv env;
    // Declared last and so destroyed first: a description it still owns is freed while env is
    // alive.
    RecordingHandler handler;
};

struct IceCase {
    const char* name;
    std::vector<State> states;
    // The exact handler calls expected; an empty list means the states must not reach the handler
    // at all.
    std::vector<std::string> calls;
    std::vector<std::string> lines;  // in this order
};

// GoogleTest finds this overload by argument lookup and shows the case name in failure messages.
void PrintTo(const IceCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter access. TestWithParam would bring in a second
// testing::Test base beside the one from PcObserversTest.
class IceStateTest : public PcObserversTest, public testing::WithParamInterface<IceCase> {};

TEST_P(IceStateTest, RelaysStates) {
    const IceCase& c = GetParam();
    onRtc([&](JanusConnection&, RtcPcObserver& observer) {
        for (State state : c.states) {
            observer.OnIceConnectionChange(state);
        }
    });
    EXPECT_EQ(handler.calls, c.calls);
    // Each search starts at the index of the previous hit, which checks the order of the lines.
    // Other lines may lie between them.
    int at = 0;
    for (const std::string& line : c.lines) {
        at = logs.find(line, at);
        EXPECT_GE(at, 0) << line;
    }
}

// The first case feeds three states but expects a single onIceConnected, so Completed after
// Connected must not report the connection again. Disconnected, New and Closed are logged without
// a handler call. The expected texts must match the logged ones letter for letter.
INSTANTIATE_TEST_SUITE_P(
    Table, IceStateTest,
    testing::Values(IceCase{"CheckingConnectedCompleted",
                            {State::kIceConnectionChecking, State::kIceConnectionConnected,
                             State::kIceConnectionCompleted},
                            {"onIceConnected 5"},
                            {"[RtcPcObserver]: [5]IceConnectionState = 1",
                             "info [RtcPcObserver]: [5]IceConnectionConnected",
                             "[RtcPcObserver]: [5]IceConnectionState = 3"}},
                    IceCase{"Failed",
                            {State::kIceConnectionFailed},
                            {"onIceConnectionFailed 5"},
                            {"error [RtcPcObserver]: [5]IceConnectionFailed"}},
                    IceCase{"DisconnectedOnlyWarns",
                            {State::kIceConnectionDisconnected},
                            {},
                            {"warning [RtcPcObserver]: [5]IceConnectionDisonnected"}},
                    IceCase{"NewAndClosed",
                            {State::kIceConnectionNew, State::kIceConnectionClosed},
                            {},
                            {"debug [RtcPcObserver]: [5]qxrtc::RtcPcObserver::OnIceConnectionChange",
                             "info [RtcPcObserver]: [5]IceConnectionState = 0",
                             "info [RtcPcObserver]: [5]IceConnectionState = 6"}}),
    [](const testing::TestParamInfo<IceCase>& info) { return std::string(info.param.name); });

// Passing false to onRtc leaves the observer without a handler, so each event has to be dropped
// without a call through a null pointer.
TEST_F(PcObserversTest, DetachedObserverDropsEvents) {
    onRtc(
        [](JanusConnection&, RtcPcObserver& observer) {
            observer.OnIceConnectionChange(State::kIceConnectionConnected);
            observer.OnIceConnectionChange(State::kIceConnectionFailed);
            observer.OnIceCandidate(nullptr);
            observer.OnIceCandidatesRemoved({});
        },
        false);
    EXPECT_TRUE(handler.calls.empty());
    // Logging does not depend on the handler: the failure is still logged once.
    EXPECT_EQ(logs.countContaining("[5]IceConnectionFailed"), 1);
}

TEST_F(PcObserversTest, CandidatesPassThrough) {
    webrtc::SdpParseError error;
    // CreateIceCandidate returns a pointer the caller owns, or null on a parse error with the
    // reason in error, hence the unique_ptr and the assert.
    std::unique_ptr<webrtc::IceCandidateInterface> candidate(webrtc::CreateIceCandidate(
        "0", 0, "candidate:1 1 udp 2122260223 198.18.0.1 50000 typ host generation 0", &error));
    ASSERT_TRUE(candidate) << error.description;
    onRtc([&](JanusConnection&, RtcPcObserver& observer) {
        // Passed as a borrowed pointer; the test keeps the candidate and reads it again for the
        // removal below.
        observer.OnIceCandidate(candidate.get());
        observer.OnIceCandidate(nullptr);
        observer.OnIceCandidatesRemoved({candidate->candidate()});
    });
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"onIceCandidate 5 candidate", "onIceCandidate 5 null",
                                                       "onIceCandidateRemoved 1"}));
    EXPECT_EQ(logs.countContaining("[5]qxrtc::RtcPcObserver::OnIceCandidatesRemoved"), 1);
    // The text is also a prefix of OnIceCandidatesRemoved, so the two candidate calls and the one
    // removal give 2 + 1 = 3.
    EXPECT_EQ(logs.countContaining("[5]qxrtc::RtcPcObserver::OnIceCandidate"), 3);
}

TEST_F(PcObserversTest, RemoteStreamWithAudioSetsEnabledTrack) {
    // A locally made stream stands in for a remote one, as OnAddStream can be driven without a
    // peer.
    auto stream = env.factory().factory()->CreateLocalMediaStream("remote");
    auto track = env.factory().factory()->CreateAudioTrack(
        "remote-a0", env.factory().factory()->CreateAudioSource(cricket::AudioOptions()).get());
    // Switched off first, so the enabled() check below passes only if OnAddStream turned the track
    // on.
    track->set_enabled(false);
    stream->AddTrack(track);
    onRtc([&](JanusConnection& connection, RtcPcObserver& observer) {
        observer.OnAddStream(stream);
        EXPECT_EQ(connection.track, track);
        EXPECT_TRUE(connection.track->enabled());
        // Drops the connection's reference to the track before onRtc destroys the connection.
        connection.track = nullptr;
    });
    EXPECT_EQ(logs.countContaining("info [RtcPcObserver]: OnAddStream - 5"), 1);
}

TEST_F(PcObserversTest, RemoteStreamWithoutAudioLeavesTrackEmpty) {
    auto stream = env.factory().factory()->CreateLocalMediaStream("remote");
    onRtc([&](JanusConnection& connection, RtcPcObserver& observer) {
        observer.OnAddStream(stream);
        EXPECT_EQ(connection.track, nullptr);
    });
    // The text with the dash is logged only when an audio track was found, while the entry line
    // counted next appears for a stream without audio too.
    EXPECT_EQ(logs.countContaining("OnAddStream - "), 0);
    EXPECT_EQ(logs.countContaining("[5]qxrtc::RtcPcObserver::OnAddStream"), 1);
}

// A session header with no media section is enough, because the tests look only at which pointer
// is passed on and who owns it.
std::unique_ptr<webrtc::SessionDescriptionInterface> someOffer() {
    return webrtc::CreateSessionDescription(webrtc::SdpType::kOffer,
                                            "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n");
}

TEST_F(PcObserversTest, SdpObserversRelayWithTheirContext) {
    // Handle 7, the handler and no description yet. The create and set observers share this
    // context, which is how a set success learns what was created.
    auto context = std::make_shared<SdpContext>(SdpContext{7, &handler, nullptr});
    env.thread()->BlockingCall([&] {
        auto set = rtc::make_ref_counted<RtcSetSDPObserver>(context);
        set->OnSuccess();
        EXPECT_EQ(handler.setWith, nullptr);  // nothing created yet, as for a subscriber's remote offer

        auto offer = someOffer();
        // OnSuccess takes a raw pointer and its ownership, so the unique_ptr has to let go. The
        // raw copy is kept for comparing addresses.
        webrtc::SessionDescriptionInterface* raw = offer.release();
        // This observer is gone at the end of the statement; what the later set success needs
        // stays in the context.
        rtc::make_ref_counted<RtcCreateSDPObserver>(context)->OnSuccess(raw);
        EXPECT_EQ(context->lastDescription, raw);
        EXPECT_EQ(handler.created.get(), raw);

        // The same set observer reported null before and now reports the new description, so it
        // reads the context on each call rather than at construction.
        set->OnSuccess();
        EXPECT_EQ(handler.setWith, raw);

        // Two different error types with their own text both reach the handler as plain
        // "RTCError".
        rtc::make_ref_counted<RtcCreateSDPObserver>(context)->OnFailure(
            webrtc::RTCError(webrtc::RTCErrorType::INTERNAL_ERROR, "own text"));
        set->OnFailure(webrtc::RTCError(webrtc::RTCErrorType::INVALID_PARAMETER, "own text"));
    });
    EXPECT_EQ(handler.calls,
              (std::vector<std::string>{"onSetSdpSuccess 7", "onCreateSdpSuccess 7", "onSetSdpSuccess 7",
                                        "onCreateSdpFailure 7 RTCError", "onSetSdpFailure 7 RTCError"}));
    EXPECT_EQ(logs.countContaining("debug [RtcSDPObserver]: [7]qxrtc::RtcCreateSDPObserver::OnSuccess"), 1);
    EXPECT_EQ(logs.countContaining("error [RtcSDPObserver]: [7]qxrtc::RtcCreateSDPObserver::OnFailure"), 1);
    EXPECT_EQ(logs.countContaining("error [RtcSDPObserver]: [7]qxrtc::RtcSetSDPObserver::OnFailure"), 1);
    // The message inside the error must not appear in the log either.
    EXPECT_EQ(logs.countContaining("own text"), 0);
}

// The null handler in the context is the detached state, and all four callbacks must cope with it.
TEST_F(PcObserversTest, DetachedSdpContextDropsAndFreesDescriptions) {
    auto context = std::make_shared<SdpContext>(SdpContext{7, nullptr, nullptr});
    env.thread()->BlockingCall([&] {
        // Ownership goes in with release and no handler is there to take it over, so the
        // description ends with this call.
        rtc::make_ref_counted<RtcCreateSDPObserver>(context)->OnSuccess(someOffer().release());
        rtc::make_ref_counted<RtcCreateSDPObserver>(context)->OnFailure(webrtc::RTCError::OK());
        rtc::make_ref_counted<RtcSetSDPObserver>(context)->OnSuccess();
        rtc::make_ref_counted<RtcSetSDPObserver>(context)->OnFailure(webrtc::RTCError::OK());
    });
    EXPECT_TRUE(handler.calls.empty());
    // The context must not keep a pointer to a description that nobody holds any more.
    EXPECT_EQ(context->lastDescription, nullptr);
}

}  // namespace
}  // namespace qxrtc
