// TURN through coturn in the namespace, as the dispatch service names it. On a network where only the
// TURN server is reachable, every peer connection of the engine (the publisher and a subscriber)
// gathers relay candidates over both TURN entries, UDP first and TCP second, trickles them to the
// gateway, and the call carries audio through the relays. With a wrong password no secret is logged
// and the call comes up over host candidates. (Where host candidates connect at once, WebRTC stops
// gathering before it asks the TURN server, so both cases cut the engine's direct path, for good or
// until coturn refused the password.)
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
#include "wav_tone.h"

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
    std::string networkId;  // the local network it was gathered on
};

Candidate parseCandidate(const std::string& line) {
    std::istringstream words(line);
    std::string foundation, component, protocol, typ;
    Candidate c;
    words >> foundation >> component >> protocol >> c.priority >> c.address;
    std::string port;
    words >> port >> typ >> c.type;
    for (std::string key, value; words >> key >> value;) {
        if (key == "network-id") {
            c.networkId = value;
        }
    }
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
    PeerProcess& joinWithGuest(const std::string& room) {
        EXPECT_EQ(startEngine()->joinChannel(room.c_str(), 0), kResultOk);
        EXPECT_TRUE(m_events.waitFor("onJoinChannelSuccess", 0, 40s));
        PeerProcess& guest = m_harness.startGuest("guest", room, 440);
        EXPECT_TRUE(m_events.waitFor("onUserJoined", 0, 40s));
        return guest;
    }

    // Everything the engine sends by UDP is dropped unless it goes to the TURN server: its media can
    // only go through the relays. The guest and Janus keep their direct path.
    bool onlyTheTurnServerIsReachable() {
        runEngineUnderItsOwnGroup();
        return addNftRules("output", {"meta skgid " + std::to_string(kEngineGroup) +
                                      " udp dport != " + std::to_string(m_harness.turnPort()) + " drop"});
    }

    // Handle id -> relay candidates by type preference (the priority's top byte), of the first local
    // network that gave a relay (the network's own preference is part of the priority too).
    std::map<uint64_t, std::map<uint32_t, Candidate>> relaysByHandle() const {
        std::map<uint64_t, std::map<uint32_t, Candidate>> relays;
        std::map<uint64_t, std::string> network;
        for (const auto& [handle, line] : trickledCandidates()) {
            const Candidate c = parseCandidate(line);
            if (c.type == "relay" && network.try_emplace(handle, c.networkId).first->second == c.networkId) {
                relays[handle][c.priority >> 24] = c;
            }
        }
        return relays;
    }
};

TEST_F(TurnTest, EveryConnectionGathersRelaysOverBothEntriesInOrder) {
    ::setenv("QXRTC_TURN_PASSWORD", kTurnPassword, 1);
    ASSERT_TRUE(onlyTheTurnServerIsReachable());
    PeerProcess& guest = joinWithGuest("5201");
    ASSERT_FALSE(HasFailure());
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

    // Our microphone reaches the guest through the relays.
    const uint64_t ourId = static_cast<uint64_t>(m_events.waitFor("onJoinChannelSuccess")->code);
    const std::optional<Json::Value> recording =
        guest.waitEvent("recording", 40s, [&](const Json::Value& e) { return e["id"].asUInt64() == ourId; });
    ASSERT_TRUE(recording);
    const std::string file = (*recording)["file"].asString();
    ASSERT_TRUE(waitRecorded(file, 3.0, 40s));
    EXPECT_GT(toneShare(readWav(file), 1000, 1.0, 2.0), 0.8);

    releaseEngine();
    const std::string log = readTextFile(m_harness.sdkLogPath());
    EXPECT_NE(log.find("QxLogSink"), std::string::npos);
    EXPECT_EQ(log.find(kTurnPassword), std::string::npos);
}

TEST_F(TurnTest, AWrongPasswordLogsNoSecretAndJoinsOverHostCandidates) {
    ::setenv("QXRTC_TURN_PASSWORD", kWrongPassword, 1);
    // The direct path stays cut until coturn has refused our allocation, so the engine does ask it.
    ASSERT_TRUE(onlyTheTurnServerIsReachable());
    ASSERT_EQ(startEngine()->joinChannel("5202", 0), kResultOk);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    bool refused = false;
    while (!refused && std::chrono::steady_clock::now() < deadline) {
        refused = readTextFile(m_harness.turnLogPath()).find("user quexon credentials are incorrect") !=
                  std::string::npos;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(refused) << "coturn saw no allocation with the wrong password";
    ASSERT_TRUE(removeNftRules());
    EXPECT_TRUE(m_events.waitFor("onJoinChannelSuccess", 0, 40s));
    m_harness.startGuest("guest", "5202", 440);
    EXPECT_TRUE(m_events.waitFor("onUserJoined", 0, 40s));
    ASSERT_FALSE(HasFailure());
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
