// TURN through coturn in the namespace, as the dispatch service names it: every peer connection of the
// engine (the publisher and a subscriber) gathers relay candidates over both TURN entries, UDP first
// and TCP second, and trickles them to the gateway; with a wrong password no secret is logged and the
// call still comes up over host candidates.
//
// Which entry a relay candidate came from, and in which order the entries were configured, shows in its
// priority: the type preference is 2 for a relay reached over UDP and 1 over TCP, and WebRTC adds one
// more to the local preference of each earlier ICE server entry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "integration_test.h"

namespace qxrtc::test {
namespace {

constexpr const char* kTurnUser = "quexon";
constexpr const char* kTurnPassword = "turnpass7";
constexpr const char* kWrongPassword = "wrongpw3";
constexpr uint32_t kRelayOverUdp = 2;
constexpr uint32_t kRelayOverTcp = 1;

struct Candidate {
    uint32_t priority = 0;
    std::string address;
    std::string type;
};

Candidate parseCandidate(const std::string& line) {
    std::istringstream words(line);
    std::string foundation, component, protocol, typ;
    Candidate c;
    words >> foundation >> component >> protocol >> c.priority >> c.address;
    std::string port;
    words >> port >> typ >> c.type;
    return c;
}

class TurnTest : public IntegrationTest {
protected:
    void SetUp() override {
        IntegrationTest::SetUp();
        if (!HasFatalFailure()) {
            ASSERT_TRUE(m_harness.startTurn(kTurnUser, kTurnPassword));
            ASSERT_TRUE(m_harness.startDispatch(m_harness.turnPort()));
        }
    }

    // Joins "room" and has a guest join after us, so the engine runs a publisher and a subscriber.
    void joinWithGuest(const std::string& room) {
        ASSERT_EQ(startEngine()->joinChannel(room.c_str(), 0), kResultOk);
        ASSERT_TRUE(m_events.waitFor("onJoinChannelSuccess"));
        m_harness.startGuest("guest", room, 440);
        ASSERT_TRUE(m_events.waitFor("onUserJoined", 0, 40s));
    }

    // Handle id -> relay candidates by type preference (the priority's top byte).
    std::map<uint64_t, std::map<uint32_t, Candidate>> relaysByHandle() const {
        std::map<uint64_t, std::map<uint32_t, Candidate>> relays;
        for (const auto& [handle, line] : trickledCandidates()) {
            const Candidate c = parseCandidate(line);
            if (c.type == "relay") {
                relays[handle][c.priority >> 24] = c;
            }
        }
        return relays;
    }

    std::vector<uint64_t> handlesJoinedAs(const std::string& ptype) const {
        std::vector<uint64_t> handles;
        for (const Json::Value& line : clientRequests([&](const Json::Value& m) {
                 return m["body"]["request"] == "join" && m["body"]["ptype"] == ptype;
             })) {
            handles.push_back(line["message"]["handle_id"].asUInt64());
        }
        return handles;
    }
};

TEST_F(TurnTest, EveryConnectionGathersRelaysOverBothEntriesInOrder) {
    ::setenv("QXRTC_TURN_PASSWORD", kTurnPassword, 1);
    ASSERT_NO_FATAL_FAILURE(joinWithGuest("5201"));
    const std::vector<uint64_t> publishers = handlesJoinedAs("publisher");
    const std::vector<uint64_t> subscribers = handlesJoinedAs("subscriber");
    ASSERT_EQ(publishers.size(), 1u);
    ASSERT_EQ(subscribers.size(), 1u);
    const std::vector<uint64_t> handles{publishers[0], subscribers[0]};

    const auto complete = [&](const std::map<uint64_t, std::map<uint32_t, Candidate>>& relays) {
        for (uint64_t handle : handles) {
            const auto found = relays.find(handle);
            if (found == relays.end() || !found->second.contains(kRelayOverUdp) ||
                !found->second.contains(kRelayOverTcp)) {
                return false;
            }
        }
        return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!complete(relaysByHandle()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
    }
    const auto relays = relaysByHandle();
    ASSERT_TRUE(complete(relays)) << "each connection trickles a relay over UDP and one over TCP";
    for (uint64_t handle : handles) {
        SCOPED_TRACE("handle " + std::to_string(handle));
        const Candidate& udp = relays.at(handle).at(kRelayOverUdp);
        const Candidate& tcp = relays.at(handle).at(kRelayOverTcp);
        EXPECT_EQ(udp.address, m_harness.address());
        EXPECT_EQ(tcp.address, m_harness.address());
        EXPECT_EQ(((udp.priority >> 8) & 0xffff) - ((tcp.priority >> 8) & 0xffff), 1u)
            << "turn:host:port comes before turn:host:port?transport=tcp";
    }

    releaseEngine();
    const std::string log = readTextFile(m_harness.sdkLogPath());
    EXPECT_NE(log.find("QxLogSink"), std::string::npos);
    EXPECT_EQ(log.find(kTurnPassword), std::string::npos);
}

TEST_F(TurnTest, AWrongPasswordLogsNoSecretAndJoinsOverHostCandidates) {
    ::setenv("QXRTC_TURN_PASSWORD", kWrongPassword, 1);
    ASSERT_NO_FATAL_FAILURE(joinWithGuest("5202"));
    // The allocations were refused by the time the subscriber is up; nothing relayed was ever trickled.
    int host = 0;
    for (const auto& [handle, line] : trickledCandidates()) {
        const Candidate c = parseCandidate(line);
        EXPECT_NE(c.type, "relay") << line;
        host += c.type == "host" ? 1 : 0;
    }
    EXPECT_GT(host, 0);
    EXPECT_EQ(m_events.count("onError"), 0);

    releaseEngine();
    const std::string log = readTextFile(m_harness.sdkLogPath());
    EXPECT_NE(log.find("QxLogSink"), std::string::npos);
    EXPECT_EQ(log.find(kWrongPassword), std::string::npos);
    EXPECT_EQ(log.find(kTurnPassword), std::string::npos);
}

}  // namespace
}  // namespace qxrtc::test
