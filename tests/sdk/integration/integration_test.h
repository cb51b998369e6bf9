// The base of the integration tests: a RoomHarness with the front and its Janus running, an application
// event recorder, and the engine taken from the shared library's one export and initialised as an
// application would (log file in the test folder, debug level). Helpers read the front's record: who
// joined as what, which candidates were trickled. Test thread only.
#pragma once

#include <gtest/gtest.h>
#include <json/value.h>
#include <qxrtc/qxrtc.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "event_recorder.h"
#include "room_harness.h"

namespace qxrtc::test {

// No TURN server listens here: the tests without TURN also set no TURN password, so no ICE server is used.
constexpr int kNoTurnPort = 3478;

class IntegrationTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The engine, initialised; released by TearDown unless the test released it.
    IRtcEngine* startEngine();
    void releaseEngine();

    // Front record lines from the engine's connections (not the guests') whose message matches.
    std::vector<Json::Value> clientRequests(const std::function<bool(const Json::Value&)>& match) const;
    // The handle our publisher joined on in the n-th (from 0) join, and the id Janus confirmed for it.
    struct PublisherJoin {
        uint64_t handleId = 0;
        uint64_t feedId = 0;
    };
    std::vector<PublisherJoin> publisherJoins() const;
    bool janusSentWebrtcup(uint64_t handleId) const;
    // The handles the engine joined on with this ptype ("publisher", "subscriber"), in order.
    std::vector<uint64_t> handlesJoinedAs(const std::string& ptype) const;
    // Trickled candidate lines, per handle id.
    std::vector<std::pair<uint64_t, std::string>> trickledCandidates() const;

    // Adds rules to the filter of this test's namespace (nftables) at the hook ("input", "output"),
    // e.g. "udp dport 4000 drop"; removeNftRules takes all of them away again.
    bool addNftRules(const std::string& hook, const std::vector<std::string>& rules);
    bool removeNftRules();
    // From now on the engine's sockets (and only those: peers started later get the test's own group
    // back) belong to kEngineGroup, which nftables rules can match with "meta skgid".
    static constexpr gid_t kEngineGroup = 4242;
    void runEngineUnderItsOwnGroup();

    // Polls the WAV file until it holds `seconds` of audio; false after the limit.
    static bool waitRecorded(const std::string& path, double seconds, std::chrono::milliseconds limit);

    // The front's numbers of the guests' connections: those whose publisher joined with a guest's name.
    std::set<int> guestConnections(const std::vector<Json::Value>& record) const;

    RoomHarness m_harness;
    EventRecorder m_events;
    IRtcEngine* m_engine = nullptr;
};

}  // namespace qxrtc::test
