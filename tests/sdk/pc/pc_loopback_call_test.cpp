// A real audio call between two of our peer connections in one process, run inside a private network
// namespace (tests/support/in_netns.sh): the sender's publisher connection captures a 1 kHz tone from a
// WAV file, the receiver's subscriber connection plays into a WAV file, and the tone must be found by
// frequency in what the receiver played. The test stands in for the gateway: it carries the offer and
// the answer, with the trickled host candidates written into them as Janus does in its own SDP.
#include <gtest/gtest.h>
#include <json/json.h>
#include <rtc_base/logging.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "sdk_log_capture.h"
#include "pc_test_env.h"
#include "sdk/engine/janus_connection.h"
#include "sdk/engine/qx_log_sink.h"
#include "turn_server.h"
#include "wav_tone.h"

namespace qxrtc {
namespace {

using Record = test::RecordingLink::Record;

constexpr int kRate = 48000;
constexpr double kToneHz = 1000.0;
constexpr std::size_t kWavHeaderBytes = 44;

std::vector<int16_t> samplesOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples;
    for (std::size_t i = kWavHeaderBytes; i + 1 < bytes.size(); i += 2) {
        samples.push_back(
            static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    }
    return samples;
}

double power(const std::vector<int16_t>& x, std::size_t begin, std::size_t count, double hz) {
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * hz / kRate);
    double s1 = 0;
    double s2 = 0;
    for (std::size_t i = begin; i < begin + count; ++i) {
        const double s = x[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// The tone is audible (RMS above 200) and its power exceeds 20 times that at every probe frequency.
bool hasTone(const std::vector<int16_t>& x, std::size_t begin, std::size_t count) {
    if (begin + count > x.size()) {
        return false;
    }
    double energy = 0;
    for (std::size_t i = begin; i < begin + count; ++i) {
        energy += static_cast<double>(x[i]) * x[i];
    }
    if (std::sqrt(energy / count) < 200) {
        return false;
    }
    const double tone = power(x, begin, count, kToneHz);
    for (double probe : {300.0, 600.0, 800.0, 1200.0, 1500.0, 2000.0, 3000.0, 5000.0}) {
        if (tone < 20 * power(x, begin, count, probe)) {
            return false;
        }
    }
    return true;
}

// The SDP text with the trickled candidates of its handle written into its (single, audio) section.
std::string withCandidates(std::string sdp, uint64_t handleId, const Record& record) {
    for (const auto& [handle, line] : record.candidates) {
        if (handle == handleId) {
            sdp += "a=" + line + "\r\n";
        }
    }
    return sdp;
}

Json::Value jsepOf(const std::string& type, const std::string& sdp) {
    Json::Value jsep;
    jsep["type"] = type;
    jsep["sdp"] = sdp;
    return jsep;
}

bool hasCandidate(const Record& r, uint64_t handleId) {
    for (const auto& candidate : r.candidates) {
        if (candidate.first == handleId) {
            return true;
        }
    }
    return false;
}

bool hasRelayCandidate(const Record& r) {
    for (const auto& candidate : r.candidates) {
        if (candidate.second.find(" typ relay") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// One side of the call: its own factory (file audio device), manager and recording link. Without a
// TURN port of its own, the TURN server is one where nothing listens.
struct Side {
    Side(const std::string& input, const std::string& output, int turnPort = 3478)
        : env(input, output), manager(env.thread(), env.factory(), link) {
        manager.setTurnServer("198.18.0.1", turnPort);
    }

    test::PcEnv env;
    test::RecordingLink link;
    PeerConnectionManager manager;
};

class LoopbackCallTest : public testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("qxrtc_pc_call_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        ASSERT_TRUE(test::writeToneWav((dir / "tone.wav").string(), kToneHz));
        setenv("QXRTC_TURN_PASSWORD", "pctest1", 1);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Publisher handle 1 of the sender and subscriber handle 2 of the receiver, both for feed 100, up to
    // ICE connected on both.
    void connect(Side& sender, Side& receiver) {
        sender.manager.onPublisherJoined(1, 100);
        ASSERT_TRUE(
            sender.link.waitFor([](const Record& r) { return !r.offers.empty() && hasCandidate(r, 1); }));
        const Record offered = sender.link.record();
        receiver.manager.subscriberHandleRemoteJsep(
            2, 100, "sender", jsepOf("offer", withCandidates(offered.offers[0].second, 1, offered)));

        ASSERT_TRUE(
            receiver.link.waitFor([](const Record& r) { return !r.answers.empty() && hasCandidate(r, 2); }));
        const Record answered = receiver.link.record();
        sender.manager.onPublisherRemoteJsep(
            1, 100, jsepOf("answer", withCandidates(answered.answers[0].second, 2, answered)));

        ASSERT_TRUE(logs.waitForContaining("onIceConnected: [handleId](1)", test::kEventTimeout));
        ASSERT_TRUE(logs.waitForContaining("onIceConnected: [handleId](2)", test::kEventTimeout));
        EXPECT_EQ(logs.countContaining("IceConnectionFailed"), 0);
    }

    std::filesystem::path dir;
    test::SdkLogCapture logs;
};

TEST_F(LoopbackCallTest, ToneSentByThePublisherIsPlayedByTheSubscriber) {
    const std::filesystem::path played = dir / "played.wav";
    auto sender = std::make_unique<Side>((dir / "tone.wav").string(), "");
    auto receiver = std::make_unique<Side>("", played.string());

    ASSERT_NO_FATAL_FAILURE(connect(*sender, *receiver));

    // The played file grows as the receiver renders; poll until its latest second carries the tone.
    constexpr std::size_t kWindow = kRate;
    bool heard = false;
    const auto deadline = std::chrono::steady_clock::now() + test::kEventTimeout;
    while (!heard && std::chrono::steady_clock::now() < deadline) {
        const std::vector<int16_t> samples = samplesOf(played);
        heard = samples.size() > kWindow && hasTone(samples, samples.size() - kWindow, kWindow);
        if (!heard) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    EXPECT_TRUE(heard);

    bool receivedTrack = false;
    receiver->manager.withConnection(
        2, [&](JanusConnection& c) { receivedTrack = c.track != nullptr && c.track->enabled(); });
    EXPECT_TRUE(receivedTrack);
    EXPECT_EQ(logs.countContaining("OnAddStream - 2"), 1);

    // Closing the receiver's audio device completes the WAV file, header included.
    receiver.reset();
    sender.reset();
    const std::vector<int16_t> samples = samplesOf(played);
    ASSERT_GT(samples.size(), kWindow);
    EXPECT_TRUE(hasTone(samples, samples.size() - kWindow, kWindow));
    std::ifstream file(played, std::ios::binary);
    std::array<char, kWavHeaderBytes> header{};
    file.read(header.data(), header.size());
    uint32_t dataBytes = 0;
    std::memcpy(&dataBytes, header.data() + 40, 4);
    EXPECT_EQ(dataBytes, samples.size() * 2);
}

// WebRTC's own log lines go to the SDK log too (verbose included), so a secret that WebRTC wrote would
// be found in the capture.
class WebRtcLogToCapture {
public:
    WebRtcLogToCapture() { rtc::LogMessage::AddLogToStream(&m_sink, rtc::LS_VERBOSE); }
    ~WebRtcLogToCapture() { rtc::LogMessage::RemoveLogToStream(&m_sink); }

private:
    QxLogSink m_sink;
};

TEST_F(LoopbackCallTest, PublisherGathersRelayCandidatesThroughTurn) {
    test::TurnServer turn(dir, "quexon", "turnpw1");
    ASSERT_TRUE(turn.waitReady());
    unsetenv("QXRTC_TURN_USER");
    setenv("QXRTC_TURN_PASSWORD", "turnpw1", 1);
    WebRtcLogToCapture webrtcLog;
    Side sender((dir / "tone.wav").string(), "", turn.port());

    sender.manager.onPublisherJoined(1, 100);
    EXPECT_TRUE(sender.link.waitFor(hasRelayCandidate));
    EXPECT_GT(logs.countContaining("[QxLogSink]"), 0);
    EXPECT_EQ(logs.countContaining("turnpw1"), 0);
}

TEST_F(LoopbackCallTest, WrongTurnPasswordLogsNoSecretAndConnectsOverHostCandidates) {
    test::TurnServer turn(dir, "quexon", "turnpw1");
    ASSERT_TRUE(turn.waitReady());
    setenv("QXRTC_TURN_PASSWORD", "wrongpw", 1);
    WebRtcLogToCapture webrtcLog;
    Side sender((dir / "tone.wav").string(), "", turn.port());
    Side receiver("", "", turn.port());

    ASSERT_NO_FATAL_FAILURE(connect(sender, receiver));
    EXPECT_FALSE(hasRelayCandidate(sender.link.record()));
    EXPECT_FALSE(hasRelayCandidate(receiver.link.record()));
    EXPECT_EQ(logs.countContaining("wrongpw"), 0);
    EXPECT_GT(logs.countContaining("[QxLogSink]"), 0);
    EXPECT_EQ(logs.countContaining("turnpw1"), 0);
}

}  // namespace
}  // namespace qxrtc
