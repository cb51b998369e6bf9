// The SDK as an application uses it (public header, shared library) against the real Janus behind the
// gateway front, with aiortc guests, inside a private network namespace: the join and its confirmed
// id, a guest's arrival, audio both ways (found by frequency in what each side recorded), the guest
// leaving or vanishing, a subscription whose ICE fails, Janus killed and restarted mid-call, Janus frozen
// mid-call, the engine's network cut for 20 s, being kicked, the RTMP push with its renewal after the
// reconnection, and eight guests heard at once, on the file device and on a PulseAudio sink.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "integration_test.h"
#include "private_pulse_daemon.h"
#include "wav_tone.h"

namespace qxrtc::test {
namespace {

constexpr double kMicHz = 1000;
constexpr double kGuestHz = 440;
constexpr auto kMediaLimit = 40s;

class JanusRoomTest : public IntegrationTest {
protected:
    void SetUp() override {
        IntegrationTest::SetUp();
        if (!HasFatalFailure()) {
            ASSERT_TRUE(m_harness.startDispatch(kNoTurnPort));
        }
    }

    // Joins `room` with uid 0 and returns the id of the join success (the one Janus gave).
    uint64_t join(const std::string& room) {
        EXPECT_EQ(startEngine()->joinChannel(room.c_str(), 0), kResultOk);
        const std::optional<EngineEvent> joined = m_events.waitFor("onJoinChannelSuccess");
        if (!joined) {
            ADD_FAILURE() << "no onJoinChannelSuccess";
            return 0;
        }
        return static_cast<uint64_t>(joined->code);
    }

    // Which of `texts` the lines of the SDK log (flushed by release) hold, in order of appearance.
    static std::vector<std::string> logLinesWith(const std::string& log,
                                                 const std::vector<std::string>& texts) {
        std::vector<std::string> found;
        size_t at = 0;
        while (at < log.size()) {
            const size_t end = std::min(log.find('\n', at), log.size());
            const std::string line = log.substr(at, end - at);
            for (const std::string& text : texts) {
                if (line.find(text) != std::string::npos) {
                    found.push_back(text);
                }
            }
            at = end + 1;
        }
        return found;
    }
};

TEST_F(JanusRoomTest, JoinGuestAudioBothWaysAndLeave) {
    const uint64_t ourId = join("5101");
    ASSERT_NE(ourId, 0u);
    const std::vector<PublisherJoin> joins = publisherJoins();
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0].feedId, ourId) << "the id of the join success is the one Janus confirmed";
    EXPECT_TRUE(janusSentWebrtcup(joins[0].handleId));

    PeerProcess& guest = m_harness.startGuest("guest", "5101", kGuestHz);
    const std::optional<Json::Value> guestJoined = guest.waitEvent("joined");
    ASSERT_TRUE(guestJoined);
    const uint64_t guestId = (*guestJoined)["id"].asUInt64();
    const std::optional<EngineEvent> userJoined = m_events.waitFor("onUserJoined", 0, kMediaLimit);
    ASSERT_TRUE(userJoined);
    EXPECT_EQ(static_cast<uint64_t>(userJoined->code), guestId);

    // The guest hears our microphone's tone, and we hear the guest's.
    const std::optional<Json::Value> recording = guest.waitEvent(
        "recording", kMediaLimit, [&](const Json::Value& e) { return e["id"].asUInt64() == ourId; });
    ASSERT_TRUE(recording);
    const std::string guestFile = (*recording)["file"].asString();
    ASSERT_TRUE(waitRecorded(guestFile, 4.0, kMediaLimit));
    const WavSamples heardByGuest = readWav(guestFile);
    EXPECT_GT(toneShare(heardByGuest, kMicHz, 1.0, 3.0), 0.8);
    EXPECT_LT(toneShare(heardByGuest, kGuestHz, 1.0, 3.0), 0.05);

    const auto deadline = std::chrono::steady_clock::now() + kMediaLimit;
    double weHeard = 0;
    double seconds = 0;
    while (weHeard < 0.8 && std::chrono::steady_clock::now() < deadline) {
        const WavSamples played = readWav(m_harness.playedPath());
        seconds = played.rate > 0 ? static_cast<double>(played.mono.size() / played.rate) : 0;
        weHeard = seconds >= 2 ? toneShare(played, kGuestHz, seconds - 2, 2) : 0;
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_GT(weHeard, 0.8) << "our speaker played the guest's tone; played " << seconds << " s";

    guest.send("leave");
    EXPECT_TRUE(guest.waitEvent("left", 20s));
    EXPECT_EQ(guest.waitExit(20s), 0);
    const std::optional<EngineEvent> offline = m_events.waitFor("onUserOffline", 0, kMediaLimit);
    ASSERT_TRUE(offline);
    EXPECT_EQ(static_cast<uint64_t>(offline->code), guestId);

    EXPECT_EQ(m_engine->leaveChannel(), kResultOk);
    EXPECT_EQ(m_events.count("onLeaveChannel"), 1);
    EXPECT_EQ(m_events.count("onError"), 0);
    EXPECT_EQ(m_events.count("onJoinChannelSuccess"), 1);
}

TEST_F(JanusRoomTest, JanusRestartedMidCallRejoinsByThePolicyAndPushesAgain) {
    ASSERT_TRUE(m_harness.startRtmpServer());
    const uint64_t firstId = join("5102");
    ASSERT_NE(firstId, 0u);
    const std::string url = m_harness.rtmpUrl() + "/room5102";
    const RtmpStreamConfig push{url.c_str(), 96000, 48000, 2, 1};
    ASSERT_EQ(m_engine->addPushRtmpStreamUrl(push), kResultOk);
    ASSERT_TRUE(m_events.waitFor("onRPSAddSuccess", 0, 60s));

    m_harness.front().send("kill_janus");
    ASSERT_TRUE(m_harness.front().waitEvent(
        "done", 20s, [](const Json::Value& e) { return e["command"] == "kill_janus"; }));
    // Three reconnections to the known gateway fail, then the fourth attempt asks the dispatch service,
    // naming the gateway that failed.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (m_harness.dispatchQueries().size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    const std::vector<std::string> queries = m_harness.dispatchQueries();
    ASSERT_GE(queries.size(), 2u);
    EXPECT_EQ(queries[0].find("janusIPList"), std::string::npos) << queries[0];
    EXPECT_NE(queries[1].find("janusIPList=" + m_harness.address()), std::string::npos) << queries[1];

    m_harness.front().send("start_janus");
    ASSERT_TRUE(m_harness.front().waitEvent(
        "done", 20s, [](const Json::Value& e) { return e["command"] == "start_janus"; }));
    const std::optional<EngineEvent> rejoined = m_events.waitFor("onJoinChannelSuccess", 1, 60s);
    ASSERT_TRUE(rejoined);
    const std::vector<PublisherJoin> joins = publisherJoins();
    ASSERT_EQ(joins.size(), 2u);
    EXPECT_EQ(static_cast<uint64_t>(rejoined->code), joins[1].feedId);

    // The push asked for before the loss is asked for again on the new session, and succeeds again.
    ASSERT_TRUE(m_events.waitFor("onRPSAddSuccess", 1, 60s));
    const std::vector<Json::Value> starts = clientRequests([&](const Json::Value& m) {
        return m["body"]["request"] == "configure" && m["body"]["push_stream"] == true &&
               m["body"]["ps_url"] == url && m["body"]["volIndicateType"] == 1;
    });
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_LT(starts[0]["connection"].asInt(), starts[1]["connection"].asInt());
    EXPECT_EQ(starts[1]["message"]["handle_id"].asUInt64(), joins[1].handleId);

    ASSERT_EQ(m_engine->removePushRtmpStreamUrl(), kResultOk);
    EXPECT_TRUE(m_events.waitFor("onRPSRemoveSuccess", 0, 30s));
    EXPECT_EQ(m_events.count("onError"), 0);
    EXPECT_EQ(m_events.count("onRPSError"), 0);

    releaseEngine();
    const std::vector<std::string> attempts = logLinesWith(
        readTextFile(m_harness.sdkLogPath()), {"retryToConnect -- rtcSignal", "retryToConnect -- rtcServer"});
    ASSERT_GE(attempts.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(attempts.begin(), attempts.begin() + 4),
              (std::vector<std::string>{"retryToConnect -- rtcSignal", "retryToConnect -- rtcSignal",
                                        "retryToConnect -- rtcSignal", "retryToConnect -- rtcServer"}));
}

// A frozen Janus (SIGSTOP) closes nothing: the front keeps every connection open and nothing answers.
// In a call the media's ICE checks go unanswered first; the keepalive left unanswered is the backstop.
// Once Janus runs on, the engine is back in the room and the guest hears our tone on the new feed.
TEST_F(JanusRoomTest, JanusFrozenMidCallIsNoticedAndJoinedAgainOnceItThaws) {
    const uint64_t firstId = join("5106");
    ASSERT_NE(firstId, 0u);
    PeerProcess& guest = m_harness.startGuest("guest", "5106", kGuestHz, {"--rejoin", "90"});
    ASSERT_TRUE(guest.waitEvent("joined"));
    ASSERT_TRUE(m_events.waitFor("onUserJoined", 0, kMediaLimit));
    const auto ours = [&](const Json::Value& e) { return e["id"].asUInt64() == firstId; };
    ASSERT_TRUE(guest.waitEvent("recording", kMediaLimit, ours));

    m_harness.front().send("freeze_janus");
    ASSERT_TRUE(m_harness.front().waitEvent(
        "done", 20s, [](const Json::Value& e) { return e["command"] == "freeze_janus"; }));
    // Ours and the guest's connections came first; the third is our reconnection, made while Janus is
    // still frozen, so only what went unanswered can have caused it.
    ASSERT_TRUE(m_harness.front().waitEvent("connected", 60s, {}, 2)) << "the frozen gateway went unnoticed";
    EXPECT_EQ(m_events.count("onJoinChannelSuccess"), 1);
    m_harness.front().send("thaw_janus");
    ASSERT_TRUE(m_harness.front().waitEvent(
        "done", 20s, [](const Json::Value& e) { return e["command"] == "thaw_janus"; }));

    const std::optional<EngineEvent> rejoined = m_events.waitFor("onJoinChannelSuccess", 1, 90s);
    ASSERT_TRUE(rejoined);
    EXPECT_EQ(static_cast<uint64_t>(rejoined->code), firstId) << "the id Janus confirmed is asked for again";
    const std::optional<Json::Value> recording = guest.waitEvent("recording", kMediaLimit, ours, 1);
    ASSERT_TRUE(recording) << "the guest receives our feed again";
    const std::string guestFile = (*recording)["file"].asString();
    ASSERT_TRUE(waitRecorded(guestFile, 4.0, kMediaLimit));
    EXPECT_GT(toneShare(readWav(guestFile), kMicHz, 1.0, 3.0), 0.8);
    EXPECT_EQ(m_events.count("onError"), 0);
}

// The engine's network goes away for 20 s in both directions, then comes back: nothing the engine sends
// leaves (its sockets are in kEngineGroup), and nothing sent to it on any of its connections arrives
// (conntrack marks every connection the engine sends on). Healed, the line comes back by itself: the
// guest hears our tone again, the push is renewed, and the front holds no connection of ours but the
// current one.
TEST_F(JanusRoomTest, TheNetworkCutFor20SecondsComesBackByItselfWithThePush) {
    ASSERT_TRUE(m_harness.startRtmpServer());
    runEngineUnderItsOwnGroup();
    const uint64_t ourId = join("5107");
    ASSERT_NE(ourId, 0u);
    const std::string url = m_harness.rtmpUrl() + "/room5107";
    const RtmpStreamConfig push{url.c_str(), 96000, 48000, 2, 1};
    ASSERT_EQ(m_engine->addPushRtmpStreamUrl(push), kResultOk);
    ASSERT_TRUE(m_events.waitFor("onRPSAddSuccess", 0, 60s));
    PeerProcess& guest = m_harness.startGuest("guest", "5107", kGuestHz, {"--rejoin", "90"});
    ASSERT_TRUE(guest.waitEvent("joined"));
    const auto ours = [&](const Json::Value& e) { return e["id"].asUInt64() == ourId; };
    ASSERT_TRUE(guest.waitEvent("recording", kMediaLimit, ours));

    const std::string engine = "meta skgid " + std::to_string(kEngineGroup);
    ASSERT_TRUE(addNftRules("output", {engine + " ct mark set 0x42", "ct mark 0x42 drop"}));
    // The fault lasts this long; nothing is awaited meanwhile.
    std::this_thread::sleep_for(20s);
    ASSERT_TRUE(removeNftRules());

    const std::optional<EngineEvent> rejoined = m_events.waitFor("onJoinChannelSuccess", 1, 90s);
    ASSERT_TRUE(rejoined);
    EXPECT_EQ(static_cast<uint64_t>(rejoined->code), ourId);
    ASSERT_TRUE(m_events.waitFor("onRPSAddSuccess", 1, 60s)) << "the push is renewed by itself";
    const std::optional<Json::Value> recording = guest.waitEvent("recording", kMediaLimit, ours, 1);
    ASSERT_TRUE(recording) << "the guest receives our feed again";
    ASSERT_TRUE(waitRecorded((*recording)["file"].asString(), 4.0, kMediaLimit));
    EXPECT_GT(toneShare(readWav((*recording)["file"].asString()), kMicHz, 1.0, 3.0), 0.8);

    // Left behind would be a connection of ours still open at the front besides the current one.
    const std::set<int> guests = guestConnections(m_harness.frontRecord());
    int listings = 0;
    const auto ourOpenConnections = [&] {
        m_harness.front().send("connections");
        const std::optional<Json::Value> listed = m_harness.front().waitEvent(
            "done", 20s, [](const Json::Value& e) { return e["command"] == "connections"; }, listings++);
        std::vector<int> open;
        for (const Json::Value& number : listed ? (*listed)["connections"] : Json::Value(Json::arrayValue)) {
            if (!guests.contains(number.asInt())) {
                open.push_back(number.asInt());
            }
        }
        return open;
    };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::vector<int> open = ourOpenConnections();
    while (open.size() > 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(200ms);
        open = ourOpenConnections();
    }
    EXPECT_EQ(open.size(), 1u) << "our connections still open at the front";
    EXPECT_EQ(m_events.count("onError"), 0);
    EXPECT_EQ(m_engine->leaveChannel(), kResultOk);
}

TEST_F(JanusRoomTest, AGuestVanishingIsReportedOfflineWithoutAReconnection) {
    ASSERT_NE(join("5103"), 0u);
    PeerProcess& guest = m_harness.startGuest("guest", "5103", kGuestHz);
    const std::optional<Json::Value> guestJoined = guest.waitEvent("joined");
    ASSERT_TRUE(guestJoined);
    ASSERT_TRUE(m_events.waitFor("onUserJoined", 0, kMediaLimit));
    ASSERT_TRUE(guest.waitEvent("feed_up", kMediaLimit));

    // No leave and no hang-up: Janus sees the guest's transport go and tells the room it left.
    guest.signal(SIGUSR1);
    EXPECT_TRUE(guest.waitEvent("vanished", 20s));
    EXPECT_EQ(guest.waitExit(20s), 0);
    const std::optional<EngineEvent> offline = m_events.waitFor("onUserOffline", 0, kMediaLimit);
    ASSERT_TRUE(offline);
    EXPECT_EQ(static_cast<uint64_t>(offline->code), (*guestJoined)["id"].asUInt64());
    EXPECT_FALSE(m_harness.front().waitEvent("connected", 2s, {}, 2)) << "only the guest's and ours";
    EXPECT_EQ(m_events.count("onJoinChannelSuccess"), 1);
}

TEST_F(JanusRoomTest, ASubscriptionWhoseIceFailsReconnectsTheWholeSession) {
    ASSERT_NE(join("5105"), 0u);
    PeerProcess& guest = m_harness.startGuest("guest", "5105", kGuestHz);
    const std::optional<Json::Value> guestJoined = guest.waitEvent("joined");
    ASSERT_TRUE(guestJoined);
    const uint64_t guestId = (*guestJoined)["id"].asUInt64();
    ASSERT_TRUE(m_events.waitFor("onUserJoined", 0, kMediaLimit));
    const std::vector<uint64_t> subscribers = handlesJoinedAs("subscriber");
    ASSERT_EQ(subscribers.size(), 1u);

    // The guest's feed stops reaching us and our checks stop reaching Janus: every UDP port our
    // subscription gathered is cut, in both directions, while the publisher's path stays up.
    std::vector<std::string> ports;
    for (const auto& [handle, line] : trickledCandidates()) {
        std::istringstream words(line);
        std::string foundation, component, protocol, priority, address, port;
        words >> foundation >> component >> protocol >> priority >> address >> port;
        if (handle == subscribers[0] && protocol == "udp") {
            ports.push_back(port);
        }
    }
    ASSERT_FALSE(ports.empty());
    std::string set;
    for (const std::string& port : ports) {
        set += (set.empty() ? "" : ", ") + port;
    }
    ASSERT_TRUE(addNftRules("input", {"udp sport { " + set + " } drop", "udp dport { " + set + " } drop"}));

    const std::optional<EngineEvent> rejoined = m_events.waitFor("onJoinChannelSuccess", 1, 90s);
    ASSERT_TRUE(rejoined);
    const std::vector<PublisherJoin> joins = publisherJoins();
    ASSERT_EQ(joins.size(), 2u);
    EXPECT_EQ(static_cast<uint64_t>(rejoined->code), joins[1].feedId);
    const auto sessions = clientRequests([](const Json::Value& m) { return m["janus"] == "create"; });
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_LT(sessions[0]["connection"].asInt(), sessions[1]["connection"].asInt());
    // The new session subscribes to the guest again, on a new connection whose ports are not cut.
    const std::optional<EngineEvent> again = m_events.waitFor("onUserJoined", 1, kMediaLimit);
    ASSERT_TRUE(again);
    EXPECT_EQ(static_cast<uint64_t>(again->code), guestId);
    EXPECT_EQ(m_events.count("onError"), 0);

    releaseEngine();
    const std::string log = readTextFile(m_harness.sdkLogPath());
    EXPECT_NE(log.find("onIceConnectionFailed: [handleId](" + std::to_string(subscribers[0]) + ")"),
              std::string::npos);
    EXPECT_NE(log.find("retryToConnect -- rtcSignal"), std::string::npos);
}

TEST_F(JanusRoomTest, BeingKickedStopsEveryRetry) {
    ASSERT_NE(join("5104"), 0u);
    m_harness.front().send("kick");
    const std::optional<EngineEvent> warning = m_events.waitFor("onWarning", 0, 20s);
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->code, kWarningKicked);
    EXPECT_EQ(warning->text, "being kicked");

    // The connection is lost after the kick: no attempt reaches the front or the dispatch service.
    m_harness.front().send("drop");
    ASSERT_TRUE(m_harness.front().waitEvent("closed", 20s));
    EXPECT_FALSE(m_harness.front().waitEvent("connected", 3s, {}, 1));
    EXPECT_EQ(m_harness.dispatchQueries().size(), 1u);
    EXPECT_EQ(m_events.count("onJoinChannelSuccess"), 1);
    EXPECT_EQ(m_events.count("onConnectionLost"), 0);
    EXPECT_EQ(m_engine->leaveChannel(), kResultOk);

    releaseEngine();
    EXPECT_NE(readTextFile(m_harness.sdkLogPath()).find("retryToConnect: has been kicked"),
              std::string::npos);
}

// Where our speaker's playout is heard: the file device's output, or a PulseAudio sink of a private
// daemon whose monitor is recorded.
enum class Speaker { File, Pulse };

class MixTest : public JanusRoomTest, public testing::WithParamInterface<Speaker> {
protected:
    // Sets the engine up to play on the speaker; the path of the WAV file that holds what it played.
    std::string useSpeaker() {
        if (GetParam() == Speaker::File) {
            return m_harness.playedPath();
        }
        QString error;
        if (!m_pulse.start({"qx_host_speaker"}, error)) {
            ADD_FAILURE() << error.toStdString();
            return "";
        }
        ::unsetenv("QXRTC_AUDIO");
        const std::string path = m_harness.path("speaker.wav");
        m_recorder = std::make_unique<PeerProcess>(
            std::vector<std::string>{"/usr/bin/parecord", "--device=qx_host_speaker.monitor", "--rate=48000",
                                     "--channels=1", "--format=s16le", "--file-format=wav", path},
            m_harness.path("parecord.stderr"));
        return path;
    }

    // Declared after the harness, so they go before it: the recorder before its daemon.
    PrivatePulseDaemon m_pulse;
    std::unique_ptr<PeerProcess> m_recorder;
};

// Eight guests speak at once, each a tone of its own at the same level: our speaker plays every one of
// them, each within a few dB of the others, and the two we mute drop out while the six remain.
TEST_P(MixTest, EveryGuestIsHeardAtOnceAndMutedOnesDropOut) {
    // Whole periods in a quarter of a second, the stretch each level is measured on.
    const std::vector<double> tones{332, 472, 612, 752, 892, 1132, 1272, 1412};
    const std::string room = GetParam() == Speaker::File ? "5106" : "5107";
    const std::string speaker = useSpeaker();
    ASSERT_FALSE(speaker.empty());
    // The first guest makes the room big enough (Janus's default is three publishers).
    std::vector<PeerProcess*> guests;
    guests.push_back(&m_harness.startGuest("guest0", room, tones[0], {"--no-subscribe", "--publishers", "12"}));
    ASSERT_TRUE(guests[0]->waitEvent("joined", kMediaLimit));
    ASSERT_NE(join(room), 0u);
    for (size_t i = 1; i < tones.size(); ++i) {
        guests.push_back(&m_harness.startGuest("guest" + std::to_string(i), room, tones[i], {"--no-subscribe"}));
    }
    std::vector<uint64_t> ids;
    for (PeerProcess* guest : guests) {
        const std::optional<Json::Value> joined = guest->waitEvent("joined", kMediaLimit);
        ASSERT_TRUE(joined);
        ids.push_back((*joined)["id"].asUInt64());
    }
    ASSERT_TRUE(m_events.waitFor("onUserJoined", static_cast<int>(tones.size()) - 1, 60s));

    // The amplitude of each tone in the last two seconds that our speaker played, once the file has
    // `atLeast` seconds: the median over quarter seconds, which the jitter buffer's stretching and
    // the limiter's gain changes leave alone.
    const auto levels = [&](double atLeast) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        WavSamples played = readWav(speaker);
        while (played.mono.size() < static_cast<size_t>(atLeast * kWavRate) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(200ms);
            played = readWav(speaker);
        }
        const double seconds = played.rate > 0 ? static_cast<double>(played.mono.size() / played.rate) : 0;
        std::vector<double> amplitudes;
        for (const double hz : tones) {
            std::vector<double> quarters;
            for (int q = 0; seconds >= 2 && q < 8; ++q) {
                quarters.push_back(toneAmplitude(played, hz, seconds - 2 + q * 0.25, 0.25));
            }
            std::sort(quarters.begin(), quarters.end());
            amplitudes.push_back(quarters.empty() ? 0 : (quarters[3] + quarters[4]) / 2);
        }
        return std::make_pair(seconds, amplitudes);
    };
    const auto describe = [&](const std::vector<double>& amplitudes) {
        std::ostringstream text;
        for (size_t i = 0; i < tones.size(); ++i) {
            text << tones[i] << " Hz: " << amplitudes[i] << "  ";
        }
        return text.str();
    };
    const auto dbBetween = [](double a, double b) { return 20 * std::log10(std::max(a, 1.0) / std::max(b, 1.0)); };

    // Every feed is up once all eight are in the mix together for two seconds.
    auto [seconds, amplitudes] = levels(0);
    const auto allUp = std::chrono::steady_clock::now() + 60s;
    const auto allHeard = [](const std::vector<double>& a) {
        const double most = *std::max_element(a.begin(), a.end());
        return most > 1000 && *std::min_element(a.begin(), a.end()) > 0.5 * most;
    };
    while (!allHeard(amplitudes) && std::chrono::steady_clock::now() < allUp) {
        std::tie(seconds, amplitudes) = levels(seconds + 0.5);
    }
    // Measured again on a stretch that starts after the last feed came up.
    std::tie(seconds, amplitudes) = levels(seconds + 2);
    const double loudest = *std::max_element(amplitudes.begin(), amplitudes.end());
    EXPECT_GT(loudest, 1000) << describe(amplitudes);
    for (size_t i = 0; i < tones.size(); ++i) {
        EXPECT_LT(dbBetween(loudest, amplitudes[i]), 4.0) << tones[i] << " Hz is missing from the mix; "
                                                          << describe(amplitudes);
    }

    // Muting two guests takes them out of the mix; the six others stay.
    ASSERT_EQ(m_engine->muteRemoteAudioStream(ids[2], true), kResultOk);
    ASSERT_EQ(m_engine->muteRemoteAudioStream(ids[5], true), kResultOk);
    const auto [mutedSeconds, muted] = levels(seconds + 3);
    ASSERT_GE(mutedSeconds, seconds + 3);
    const double stillLoudest = *std::max_element(muted.begin(), muted.end());
    for (size_t i = 0; i < tones.size(); ++i) {
        if (i == 2 || i == 5) {
            EXPECT_GT(dbBetween(stillLoudest, muted[i]), 30.0) << tones[i] << " Hz is muted; " << describe(muted);
        } else {
            EXPECT_LT(dbBetween(stillLoudest, muted[i]), 4.0) << tones[i] << " Hz stays; " << describe(muted);
        }
    }
    EXPECT_EQ(m_events.count("onError"), 0);
}

INSTANTIATE_TEST_SUITE_P(Speakers, MixTest, testing::Values(Speaker::File, Speaker::Pulse),
                         [](const testing::TestParamInfo<Speaker>& info) {
                             return info.param == Speaker::File ? "FileDevice" : "PulseAudioSink";
                         });

}  // namespace
}  // namespace qxrtc::test
