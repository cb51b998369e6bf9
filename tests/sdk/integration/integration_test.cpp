// The integration tests' base: engine start-up through the public interface and readers of the front's
// record.
#include "integration_test.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "wav_tone.h"

namespace qxrtc::test {

// Runs one engine per test against a front started in SetUp, and turns the front's record of
// messages into answers about who joined, on which handle and with which candidates. The readers
// that fetch the record do so afresh on every call and do not wait, so a test first awaits an
// event and then reads. Separating the engine's lines from the guests' rests on guestConnections.
// The nftables helpers cut traffic, and waitRecorded polls a growing WAV file.
constexpr uint32_t kLogFilterDebug = 0x080F;

void IntegrationTest::SetUp() {
    ASSERT_TRUE(m_harness.inNamespace());
    ::unsetenv("QXRTC_TURN_PASSWORD");
    ::unsetenv("QXRTC_TURN_USER");
    ASSERT_TRUE(m_harness.startFront());
}

// The engine goes first, while its group is still in effect; the real group id, which setegid
// leaves alone, then tells what to return to, so the next test in this process does not start in
// kEngineGroup.
void IntegrationTest::TearDown() {
    releaseEngine();
    if (::getegid() != ::getgid()) {
        EXPECT_EQ(::setegid(::getgid()), 0);
    }
}

// Call it before startEngine: a socket keeps the group it was created with, and "meta skgid"
// matches on that.
void IntegrationTest::runEngineUnderItsOwnGroup() { ASSERT_EQ(::setegid(kEngineGroup), 0); }

IRtcEngine* IntegrationTest::startEngine() {
    // Stored in the member before initialize, so TearDown releases the engine even if a later step
    // fails.
    m_engine = createQxRtcEngine();
    if (m_engine == nullptr) {
        ADD_FAILURE() << "createQxRtcEngine gave no engine";
        return nullptr;
    }
    const EngineContext context{&m_events, "integration"};
    EXPECT_EQ(m_engine->initialize(context), kResultOk);
    // After initialize, which opens the default log file.
    EXPECT_EQ(m_engine->setLogFile(m_harness.sdkLogPath().c_str()), kResultOk);
    EXPECT_EQ(m_engine->setLogFilter(kLogFilterDebug), kResultOk);
    return m_engine;
}

void IntegrationTest::releaseEngine() {
    if (m_engine != nullptr) {
        EXPECT_EQ(m_engine->release(), kResultOk);
        // Clearing the pointer lets a test release early, for instance to read the flushed log,
        // and TearDown then does nothing.
        m_engine = nullptr;
    }
}

// A connection counts as a guest's only once its publisher join is in the record; its earlier
// lines are then excluded too, since the set is built before any filtering.
std::set<int> IntegrationTest::guestConnections(const std::vector<Json::Value>& record) const {
    std::set<int> guests;
    for (const Json::Value& line : record) {
        // On a const value, looking up a missing key gives null, so lines without a body simply
        // fail the comparisons below.
        const Json::Value& body = line["message"]["body"];
        if (line["from"] == "client" && body["request"] == "join" && body["ptype"] == "publisher") {
            for (const std::string& name : m_harness.guestNames()) {
                if (body["display"] == name) {
                    guests.insert(line["connection"].asInt());
                }
            }
        }
    }
    return guests;
}

std::vector<Json::Value> IntegrationTest::clientRequests(
    const std::function<bool(const Json::Value&)>& match) const {
    std::vector<Json::Value> found;
    const std::vector<Json::Value> record = m_harness.frontRecord();
    // Taken from the same snapshot that is filtered below, so both see the same lines.
    const std::set<int> guests = guestConnections(record);
    for (const Json::Value& line : record) {
        if (line["from"] == "client" && !guests.contains(line["connection"].asInt()) &&
            match(line["message"])) {
            found.push_back(line);
        }
    }
    return found;
}

std::vector<IntegrationTest::PublisherJoin> IntegrationTest::publisherJoins() const {
    // Janus answers a join with an event on the joining handle: the publisher handles are those whose
    // join said ptype "publisher", and the id is the one in Janus's "joined".
    std::vector<PublisherJoin> joins;
    std::vector<uint64_t> publisherHandles;
    const std::vector<Json::Value> record = m_harness.frontRecord();
    const std::set<int> guests = guestConnections(record);
    for (const Json::Value& line : record) {
        const Json::Value& m = line["message"];
        if (guests.contains(line["connection"].asInt())) {
            continue;
        }
        if (line["from"] == "client" && m["body"]["request"] == "join" && m["body"]["ptype"] == "publisher") {
            publisherHandles.push_back(m["handle_id"].asUInt64());
        }
        const Json::Value& data = m["plugindata"]["data"];
        if (line["from"] == "janus" && data["videoroom"] == "joined") {
            const uint64_t sender = m["sender"].asUInt64();
            // A request precedes its answer in the record, so the handle is already listed. A
            // publisher join on handle 7 answered by "joined" from sender 7 with id 42 gives {7,
            // 42}; an unanswered join gives no entry.
            for (uint64_t handle : publisherHandles) {
                if (handle == sender) {
                    joins.push_back({sender, data["id"].asUInt64()});
                }
            }
        }
    }
    return joins;
}

bool IntegrationTest::janusSentWebrtcup(uint64_t handleId) const {
    for (const Json::Value& line : m_harness.frontRecord()) {
        if (line["from"] == "janus" && line["message"]["janus"] == "webrtcup" &&
            line["message"]["sender"].asUInt64() == handleId) {
            return true;
        }
    }
    return false;
}

// Lists requests, whether or not Janus confirmed them.
std::vector<uint64_t> IntegrationTest::handlesJoinedAs(const std::string& ptype) const {
    std::vector<uint64_t> handles;
    for (const Json::Value& line : clientRequests([&](const Json::Value& m) {
             return m["body"]["request"] == "join" && m["body"]["ptype"] == ptype;
         })) {
        handles.push_back(line["message"]["handle_id"].asUInt64());
    }
    return handles;
}

std::vector<std::pair<uint64_t, std::string>> IntegrationTest::trickledCandidates() const {
    std::vector<std::pair<uint64_t, std::string>> found;
    for (const Json::Value& line : clientRequests([](const Json::Value& m) {
             // Skips the trickle message that only marks the end of candidates and carries no
             // candidate line.
             return m["janus"] == "trickle" && m["candidate"]["candidate"].isString();
         })) {
        found.emplace_back(line["message"]["handle_id"].asUInt64(),
                           line["message"]["candidate"]["candidate"].asString());
    }
    return found;
}

bool IntegrationTest::addNftRules(const std::string& hook, const std::vector<std::string>& rules) {
    const std::string file = m_harness.path(hook + ".nft");
    {
        // The inner scope closes the file, and so flushes it, before nft reads it.
        std::ofstream out(file);
        out << "table inet integration {\n  chain " << hook << " {\n    type filter hook " << hook
            << " priority 0;\n";
        for (const std::string& rule : rules) {
            out << "    " << rule << "\n";
        }
        out << "  }\n}\n";
    }
    PeerProcess nft({"/usr/sbin/nft", "-f", file}, m_harness.path("nft.stderr"));
    if (nft.waitExit(10s) != 0) {
        ADD_FAILURE() << "nft failed: " << readTextFile(m_harness.path("nft.stderr"));
        return false;
    }
    return true;
}

bool IntegrationTest::removeNftRules() {
    // Deleting the table drops the chains of every hook at once; without a table nft fails and
    // this returns false.
    PeerProcess nft({"/usr/sbin/nft", "delete", "table", "inet", "integration"},
                    m_harness.path("nft.stderr"));
    if (nft.waitExit(10s) != 0) {
        ADD_FAILURE() << "nft failed: " << readTextFile(m_harness.path("nft.stderr"));
        return false;
    }
    return true;
}

bool IntegrationTest::waitRecorded(const std::string& path, double seconds, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const WavSamples wav = readWav(path);
        // Without the rate check an empty result would pass, as 0 >= seconds * 0. For 4.0 seconds
        // at 48000 Hz, 192000 samples are needed.
        if (wav.rate > 0 && static_cast<double>(wav.mono.size()) >= seconds * wav.rate) {
            return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

}  // namespace qxrtc::test
