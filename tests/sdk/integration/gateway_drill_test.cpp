// The drill of a deployment with several gateways, with real peers inside a private network namespace:
// three Janus instances behind their fronts, each front on a host address of its own; the dispatch
// service placing rooms on them; twelve rooms, each with a host (the SDK, qxrtc_room_host) and an aiortc
// guest (tools/guest), both finding their gateway through the dispatch service. Once everyone has met,
// the Janus with the most rooms is killed: its hosts and guests must meet again on one other gateway
// within the SDK's retry policy (and hear each other), and the other rooms must not notice. When that
// Janus comes back, a newcomer to a moved room still meets its members. Prints the time to heal and the
// rooms moved. Test thread only, besides the peers' readers.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "peer_process.h"
#include "room_harness.h"
#include "wav_tone.h"

namespace qxrtc::test {
namespace {

constexpr int kRooms = 12;
constexpr int kFirstRoom = 7001;
constexpr double kHostHz = 1000;
constexpr double kGuestHz = 440;
const std::vector<std::string> kGatewayHosts{"127.0.0.11", "127.0.0.12", "127.0.0.13"};
constexpr auto kStartLimit = 30s;
constexpr auto kMeetLimit = 120s;
// The SDK reports the connection lost at its ninth attempt; every moved room must meet again well
// before that (three reconnections to the lost gateway, then the dispatch service at the fourth).
constexpr auto kHealLimit = 60s;

double wallClock() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string environmentOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

std::string tool(const std::string& relative) {
    return std::string(TANDREL_SOURCE_DIR) + "/tools/" + relative;
}

// "host:port" of a "ws://host:port" URL.
std::string gatewayOfUrl(const std::string& url) { return url.substr(url.find("//") + 2); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Room {
    std::string id;
    std::unique_ptr<PeerProcess> host;
    std::unique_ptr<PeerProcess> guest;
    std::string gateway;  // "host:port" where both met first
};

class GatewayDrill : public testing::Test {
protected:
    void SetUp() override {
        m_address = environmentOr("TANDREL_NETNS_ADDR", "");
        m_iface = environmentOr("TANDREL_NETNS_IFACE", "");
        ASSERT_FALSE(m_address.empty()) << "run this through tools/netns/run_in_netns.py";
        std::string pattern = (std::filesystem::temp_directory_path() / "qxrtc-drill-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        ASSERT_TRUE(writeToneWav(path("mic.wav"), kHostHz));
    }

    void TearDown() override {
        m_rooms.clear();
        m_fronts.clear();
        m_dispatch.reset();
        if (std::getenv("TANDREL_KEEP_TEST_FILES") != nullptr) {
            std::cerr << "test files kept in " << m_dir << "\n";
            return;
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    std::string path(const std::string& name) const { return m_dir + "/" + name; }

    void startFronts() {
        for (size_t n = 0; n < kGatewayHosts.size(); ++n) {
            const std::string name = "front" + std::to_string(n);
            auto front = std::make_unique<PeerProcess>(
                std::vector<std::string>{TANDREL_PYTHON, tool("gateway/gateway.py"), "--start-janus",
                                         "--address", kGatewayHosts[n], "--iface", m_iface, "--record",
                                         path(name + ".jsonl"), "--workdir", path(name)},
                path(name + ".stderr"));
            const std::optional<Json::Value> ready = front->waitEvent("ready", kStartLimit);
            ASSERT_TRUE(ready) << readTextFile(path(name + ".stderr"));
            const std::string gateway = kGatewayHosts[n] + ":" + std::to_string((*ready)["port"].asInt());
            m_fronts[gateway] = std::move(front);
            m_records[gateway] = path(name + ".jsonl");
        }
    }

    void startDispatch() {
        std::vector<std::string> argv{TANDREL_PYTHON, tool("services/dispatch_service.py"),
                                      "--port",       "0",
                                      "--port",       "0",
                                      "--turn",       m_address + ":3478",
                                      "--record",     path("dispatch.txt")};
        for (const auto& [name, front] : m_fronts) {
            argv.insert(argv.end(), {"--gateway", name});
        }
        m_dispatch = std::make_unique<PeerProcess>(argv, path("dispatch.stderr"));
        const std::optional<std::string> ports = m_dispatch->waitLine("PORTS ", kStartLimit);
        ASSERT_TRUE(ports) << readTextFile(path("dispatch.stderr"));
        std::istringstream words(ports->substr(6));
        std::string first, second;
        words >> first >> second;
        m_dispatchUrls = {"http://127.0.0.1:" + first, "http://127.0.0.1:" + second};
    }

    void startRoom(int n) {
        Room room;
        room.id = std::to_string(kFirstRoom + n);
        const std::string host = "host-" + room.id;
        room.host = std::make_unique<PeerProcess>(
            std::vector<std::string>{QXRTC_ROOM_HOST, "--room", room.id, "--log", path(host + ".log")},
            path(host + ".stderr"),
            std::vector<std::string>{
                "QXRTC_DISPATCH_URL=" + m_dispatchUrls[0], "QXRTC_DISPATCH_FALLBACK_URL=" + m_dispatchUrls[1],
                "QXRTC_AUDIO=file", "QXRTC_AUDIO_INPUT=" + path("mic.wav"),
                "QXRTC_AUDIO_OUTPUT=" + path(host + ".wav"), "XDG_DATA_HOME=" + path(host)});
        const std::string guest = "guest-" + room.id;
        room.guest = std::make_unique<PeerProcess>(
            std::vector<std::string>{TANDREL_PYTHON, tool("guest/guest.py"), "--dispatch", m_dispatchUrls[0],
                                     "--room", room.id, "--display", guest, "--tone",
                                     std::to_string(kGuestHz), "--record-dir", path(guest), "--rejoin", "60"},
            path(guest + ".stderr"));
        m_rooms.push_back(std::move(room));
    }

    // The host's and the guest's meeting after `after` (wall clock): the host's nth join success and the
    // guest's nth join, each seeing the other's feed come up after that. The host keeps its id when it
    // joins again (the SDK asks for the id it was given), so only the time tells the meetings apart.
    // The wall-clock time the last of the four came, or nullopt.
    std::optional<double> waitMet(Room& room, int nth, double after, std::chrono::milliseconds limit) {
        const auto hostJoined = room.host->waitEvent("onJoinChannelSuccess", limit, {}, nth);
        const auto guestJoined = room.guest->waitEvent("joined", limit, {}, nth);
        if (!hostJoined || !guestJoined) {
            ADD_FAILURE() << "room " << room.id << ": meeting " << nth << ": host joined " << bool(hostJoined)
                          << ", guest joined " << bool(guestJoined);
            return std::nullopt;
        }
        const uint64_t hostId = (*hostJoined)["uid"].asUInt64();
        const uint64_t guestId = (*guestJoined)["id"].asUInt64();
        const auto hostSees = room.host->waitEvent("onUserJoined", limit, [&](const Json::Value& e) {
            return e["uid"].asUInt64() == guestId && e["time"].asDouble() > after;
        });
        const auto guestSees = room.guest->waitEvent("feed_up", limit, [&](const Json::Value& e) {
            return e["id"].asUInt64() == hostId && e["time"].asDouble() > after;
        });
        if (!hostSees || !guestSees) {
            ADD_FAILURE() << "room " << room.id << ": meeting " << nth << ": host saw the guest "
                          << bool(hostSees) << ", guest saw the host " << bool(guestSees);
            return std::nullopt;
        }
        EXPECT_GT((*hostJoined)["time"].asDouble(), after);
        EXPECT_GT((*guestJoined)["time"].asDouble(), after);
        return std::max({(*hostJoined)["time"].asDouble(), (*guestJoined)["time"].asDouble(),
                         (*hostSees)["time"].asDouble(), (*guestSees)["time"].asDouble()});
    }

    // The gateway on which the room's guest (or its host: any other display name) last joined it as
    // publisher after `after` (wall clock), from what the fronts recorded; "" when none.
    std::string joinedAt(const Room& room, bool guest, double after) const {
        const std::string guestName = "guest-" + room.id;
        std::string gateway;
        double latest = after;
        std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        for (const auto& [name, record] : m_records) {
            std::istringstream in(readTextFile(record));
            for (std::string line; std::getline(in, line);) {
                Json::Value value;
                std::string errors;
                if (!reader->parse(line.data(), line.data() + line.size(), &value, &errors)) {
                    continue;
                }
                const Json::Value& body = value["message"]["body"];
                const bool isJoin = value["from"] == "client" && body["request"] == "join" &&
                                    body["ptype"] == "publisher" && body["room"].asString() == room.id;
                const std::string display = body["display"].asString();
                const bool byDisplay = guest ? display == guestName : display.rfind("guest-", 0) != 0;
                if (isJoin && byDisplay && value["time"].asDouble() > latest) {
                    latest = value["time"].asDouble();
                    gateway = name;
                }
            }
        }
        return gateway;
    }
    std::string hostJoinedAt(const Room& room, double after) const { return joinedAt(room, false, after); }
    std::string guestJoinedAt(const Room& room, double after) const { return joinedAt(room, true, after); }

    std::string guestGateway(const Room& room, int nth) const {
        const auto event = room.guest->waitEvent("gateway", 0ms, {}, nth);
        return event ? gatewayOfUrl((*event)["url"].asString()) : "";
    }

    int countGatewayUp(const std::string& gateway) const {
        int count = 0;
        while (m_dispatch->waitEvent(
            "gateway_up", 0ms, [&](const Json::Value& e) { return e["gateway"] == gateway; }, count)) {
            ++count;
        }
        return count;
    }

    // "rtcSignal" or "rtcServer" for each reconnection attempt in an SDK log, in order.
    static std::vector<std::string> retryAttempts(const std::string& log) {
        std::vector<std::string> attempts;
        std::istringstream in(readTextFile(log));
        for (std::string line; std::getline(in, line);) {
            for (const char* kind : {"rtcSignal", "rtcServer"}) {
                if (line.find(std::string("retryToConnect -- ") + kind) != std::string::npos) {
                    attempts.emplace_back(kind);
                }
            }
        }
        return attempts;
    }

    // The share of the host's tone in two seconds of what the guest recorded, once it has them.
    static double heardShare(const std::string& file) {
        const auto deadline = std::chrono::steady_clock::now() + kHealLimit;
        WavSamples wav = readWav(file);
        while (std::chrono::steady_clock::now() < deadline &&
               (wav.rate == 0 || static_cast<double>(wav.mono.size()) < 3.0 * wav.rate)) {
            std::this_thread::sleep_for(100ms);
            wav = readWav(file);
        }
        return toneShare(wav, kHostHz, 1.0, 2.0);
    }

    std::vector<std::string> dispatchQueries() const {
        std::vector<std::string> queries;
        std::istringstream in(readTextFile(path("dispatch.txt")));
        for (std::string line; std::getline(in, line);) {
            queries.push_back(line.substr(line.find(' ') + 1));
        }
        return queries;
    }

    std::string m_address;
    std::string m_iface;
    std::string m_dir;
    std::map<std::string, std::unique_ptr<PeerProcess>> m_fronts;
    std::map<std::string, std::string> m_records;  // gateway → the front's record
    std::unique_ptr<PeerProcess> m_dispatch;
    std::vector<std::string> m_dispatchUrls;
    std::vector<Room> m_rooms;
};

TEST_F(GatewayDrill, AKilledJanusMovesOnlyItsRoomsAndTheyMeetAgainOnAnotherGateway) {
    ASSERT_NO_FATAL_FAILURE(startFronts());
    ASSERT_NO_FATAL_FAILURE(startDispatch());
    for (int n = 0; n < kRooms; ++n) {
        startRoom(n);
    }
    std::map<std::string, std::vector<Room*>> roomsOf;
    for (Room& room : m_rooms) {
        ASSERT_TRUE(waitMet(room, 0, 0, kMeetLimit));
        room.gateway = guestJoinedAt(room, 0);
        EXPECT_EQ(guestGateway(room, 0), room.gateway) << "the guest went where the dispatch service said";
        EXPECT_EQ(hostJoinedAt(room, 0), room.gateway) << "host and guest of room " << room.id << " meet";
        roomsOf[room.gateway].push_back(&room);
    }
    std::string victim;
    for (const auto& [gateway, rooms] : roomsOf) {
        if (victim.empty() || rooms.size() > roomsOf[victim].size()) {
            victim = gateway;
        }
    }
    const std::string victimHost = victim.substr(0, victim.find(':'));
    std::ostringstream spread;
    for (const auto& [gateway, front] : m_fronts) {
        spread << (spread.tellp() > 0 ? "/" : "") << roomsOf[gateway].size();
    }

    const double killedAt = wallClock();
    m_fronts[victim]->send("kill_janus");
    ASSERT_TRUE(m_fronts[victim]->waitEvent(
        "done", 20s, [](const Json::Value& e) { return e["command"] == "kill_janus"; }));

    std::vector<double> heal;
    std::vector<std::pair<std::string, std::string>> heard;  // moved room, the guest's new recording
    for (Room* room : roomsOf[victim]) {
        const std::optional<double> met = waitMet(*room, 1, killedAt, kHealLimit);
        ASSERT_TRUE(met) << "room " << room->id << " met again";
        heal.push_back(*met - killedAt);
        // The guest hears the host's microphone again, on the host's new feed.
        const uint64_t hostId =
            (*room->host->waitEvent("onJoinChannelSuccess", 0ms, {}, 1))["uid"].asUInt64();
        const auto recording = room->guest->waitEvent("recording", kHealLimit, [&](const Json::Value& e) {
            return e["id"].asUInt64() == hostId && e["time"].asDouble() > killedAt;
        });
        ASSERT_TRUE(recording) << "room " << room->id;
        heard.emplace_back(room->id, (*recording)["file"].asString());
        const std::string guestThere = guestJoinedAt(*room, killedAt);
        EXPECT_NE(guestThere, victim);
        EXPECT_FALSE(guestThere.empty());
        EXPECT_EQ(guestGateway(*room, room->guest->countEvents("gateway") - 1), guestThere);
        EXPECT_EQ(hostJoinedAt(*room, killedAt), guestThere) << "room " << room->id << " is not split";
        EXPECT_EQ(room->host->countEvents("onConnectionLost"), 0) << "within the retry policy";
        EXPECT_EQ(room->host->countEvents("onError"), 0);
    }
    for (const auto& [id, file] : heard) {
        EXPECT_GT(heardShare(file), 0.8) << "room " << id << ": the guest hears the host after the move";
    }
    EXPECT_TRUE(m_dispatch->waitEvent("gateway_down", 10s, [&](const Json::Value& e) {
        return e["gateway"] == victim;
    })) << "the health checks found the lost gateway";
    // The hosts named the lost gateway when they asked the dispatch service again.
    int namingVictim = 0;
    for (const std::string& query : dispatchQueries()) {
        namingVictim += query.find("janusIPList=" + victimHost) != std::string::npos ? 1 : 0;
    }
    EXPECT_GE(namingVictim, static_cast<int>(roomsOf[victim].size()));

    for (Room& room : m_rooms) {
        if (room.gateway == victim) {
            continue;
        }
        SCOPED_TRACE("untouched room " + room.id);
        EXPECT_EQ(room.host->countEvents("onJoinChannelSuccess"), 1);
        EXPECT_EQ(room.host->countEvents("onUserOffline"), 0);
        EXPECT_EQ(room.guest->countEvents("joined"), 1);
        EXPECT_EQ(room.guest->countEvents("disconnected"), 0);
        EXPECT_EQ(room.guest->countEvents("gateway"), 1);
    }

    // The lost Janus comes back: a newcomer to a moved room is sent where the room's members are now,
    // not to the gateway the room hashes to, and they meet.
    Room& moved = *roomsOf[victim].front();
    const std::string movedTo = guestJoinedAt(moved, killedAt);
    const int upBefore = countGatewayUp(victim);
    m_fronts[victim]->send("start_janus");
    ASSERT_TRUE(m_fronts[victim]->waitEvent(
        "done", 20s, [](const Json::Value& e) { return e["command"] == "start_janus"; }));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (countGatewayUp(victim) == upBefore && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_GT(countGatewayUp(victim), upBefore) << "the health checks found the gateway back";
    const std::string lateName = "guest-" + moved.id + "-late";
    PeerProcess late({TANDREL_PYTHON, tool("guest/guest.py"), "--dispatch", m_dispatchUrls[1], "--room",
                      moved.id, "--display", lateName, "--record-dir", path(lateName)},
                     path(lateName + ".stderr"));
    const auto lateJoined = late.waitEvent("joined", kMeetLimit);
    ASSERT_TRUE(lateJoined);
    const auto lateGateway = late.waitEvent("gateway", 0ms);
    ASSERT_TRUE(lateGateway);
    EXPECT_EQ(gatewayOfUrl((*lateGateway)["url"].asString()), movedTo);
    const uint64_t lateId = (*lateJoined)["id"].asUInt64();
    EXPECT_TRUE(moved.host->waitEvent("onUserJoined", kMeetLimit, [&](const Json::Value& e) {
        return e["uid"].asUInt64() == lateId;
    })) << "the host meets the newcomer";
    const uint64_t movedHostId =
        (*moved.host->waitEvent("onJoinChannelSuccess", 0ms, {}, 1))["uid"].asUInt64();
    EXPECT_TRUE(late.waitEvent("feed_up", kMeetLimit, [&](const Json::Value& e) {
        return e["id"].asUInt64() == movedHostId;
    })) << "the newcomer meets the host";

    // The moved hosts' attempts, from their logs (complete once each host has left and released): three
    // reconnections to the lost gateway, then the dispatch service, and the room was back before the
    // attempt at which the SDK reports the connection lost.
    for (Room* room : roomsOf[victim]) {
        room->host.reset();
        const std::vector<std::string> attempts = retryAttempts(path("host-" + room->id + ".log"));
        SCOPED_TRACE("moved room " + room->id);
        ASSERT_GE(attempts.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(attempts.begin(), attempts.begin() + 4),
                  (std::vector<std::string>{"rtcSignal", "rtcSignal", "rtcSignal", "rtcServer"}));
        EXPECT_LT(attempts.size(), 9u);
    }

    const double worst = heal.empty() ? 0 : *std::max_element(heal.begin(), heal.end());
    std::printf(
        "gateway drill: %d rooms on %zu gateways (%s); Janus of %s killed: %zu rooms moved, %zu untouched; "
        "time to heal: median %.2f s, worst %.2f s\n",
        kRooms, m_fronts.size(), spread.str().c_str(), victim.c_str(), roomsOf[victim].size(),
        m_rooms.size() - roomsOf[victim].size(), median(heal), worst);
    RecordProperty("rooms_moved", static_cast<int>(roomsOf[victim].size()));
    RecordProperty("heal_worst_ms", static_cast<int>(worst * 1000));
}

}  // namespace
}  // namespace qxrtc::test
