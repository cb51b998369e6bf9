// The peers of one integration run. Each peer is a PeerProcess; the harness waits for its "ready" line
// before it reports a start as done.
#include "room_harness.h"

#include <json/reader.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "wav_tone.h"

namespace qxrtc::test {
namespace {

// Applies to each server separately, so several slow starts in a row add up.
constexpr auto kStartLimit = 30s;

// A variable that is set but empty is returned as "", not as the fallback.
std::string environmentOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

std::string tool(const std::string& relative) {
    return std::string(TANDREL_SOURCE_DIR) + "/tools/" + relative;
}

}  // namespace

// A snapshot: while a peer is still writing the file, the text can end in the middle of a line.
std::string readTextFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The folder comes first because path() builds on m_dir, and the tone file and the settings below
// all use path().
RoomHarness::RoomHarness(double micHz)
    : m_address(environmentOr("TANDREL_NETNS_ADDR", "")), m_iface(environmentOr("TANDREL_NETNS_IFACE", "")) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qxrtc-integration-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so the name is copied only after the call.
    if (::mkdtemp(pattern.data()) != nullptr) {
        m_dir = pattern;
    }
    // Only a message: construction goes on, and the caller has to ask inNamespace() before
    // starting peers.
    if (!inNamespace()) {
        std::cerr << "run this through tools/netns/run_in_netns.py (TANDREL_NETNS_ADDR is not set)\n";
    }
    writeToneWav(path("mic.wav"), micHz);
    ::setenv("XDG_DATA_HOME", path("data").c_str(), 1);
    ::setenv("QXRTC_AUDIO", "file", 1);
    ::setenv("QXRTC_AUDIO_INPUT", path("mic.wav").c_str(), 1);
    ::setenv("QXRTC_AUDIO_OUTPUT", playedPath().c_str(), 1);
}

// The peers are reset by hand because members are destroyed only after this body, and the
// processes must have ended before their folder is removed. Guests go before the front they are
// connected to.
RoomHarness::~RoomHarness() {
    m_guests.clear();
    m_front.reset();
    m_dispatch.reset();
    m_turn.reset();
    m_rtmp.reset();
    // Any value keeps the files, even an empty one. The peers are already stopped here, so the
    // kept files no longer change.
    if (std::getenv("TANDREL_KEEP_TEST_FILES") != nullptr) {
        std::cerr << "test files kept in " << m_dir << "\n";
        return;
    }
    // The overload with an error code does not report a failed removal by throwing, which would
    // end the program in a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

// Comes before startDispatch and the guests: they use m_frontPort, which is 0 until the ready
// event has been read.
bool RoomHarness::startFront() {
    m_front = std::make_unique<PeerProcess>(
        std::vector<std::string>{TANDREL_PYTHON, tool("gateway/gateway.py"), "--start-janus", "--address",
                                 m_address, "--iface", m_iface, "--record", path("front.jsonl")},
        path("front.stderr"));
    const std::optional<Json::Value> ready = m_front->waitEvent("ready", kStartLimit);
    if (!ready) {
        std::cerr << "the gateway front did not start:\n" << readTextFile(path("front.stderr"));
        return false;
    }
    m_frontPort = (*ready)["port"].asInt();
    return true;
}

// Needs a started front, since its port is written into the answer. `turnPort` is only passed on,
// so no TURN server has to run for this call to succeed.
bool RoomHarness::startDispatch(int turnPort) {
    Json::Value answer;
    answer["stunServerIp"] = m_address;
    answer["stunServerPort"] = turnPort;
    answer["signalServerIp"] = m_address;
    answer["signalServerPort"] = m_frontPort;
    Json::Value answers;
    answers["responses"][0]["json"] = answer;
    // The temporary stream closes at the end of this statement, so the answers are completely
    // written before the service starts.
    std::ofstream(path("dispatch.json")) << answers.toStyledString();
    m_dispatch = std::make_unique<PeerProcess>(
        std::vector<std::string>{TANDREL_PYTHON, tool("services/dispatch_service.py"), "--port", "0",
                                 "--answers", path("dispatch.json"), "--record", path("dispatch.txt"),
                                 "--lifetime", "600"},
        path("dispatch.stderr"));
    // This service announces itself with a plain text line, not a JSON event, hence waitLine.
    const std::optional<std::string> ports = m_dispatch->waitLine("PORTS ", kStartLimit);
    if (!ports) {
        std::cerr << "the dispatch service did not start:\n" << readTextFile(path("dispatch.stderr"));
        return false;
    }
    // "PORTS " is six characters long: "PORTS 4100" leaves "4100" as the port. Both settings get
    // the same URL, so the fallback leads to this service too.
    const std::string url = "http://127.0.0.1:" + ports->substr(6);
    ::setenv("QXRTC_DISPATCH_URL", url.c_str(), 1);
    ::setenv("QXRTC_DISPATCH_FALLBACK_URL", url.c_str(), 1);
    return true;
}

// TMPDIR points at the run's folder so that the temporary folder with coturn's log is made there,
// where the loop below finds it and the destructor removes it.
bool RoomHarness::startTurn(const std::string& user, const std::string& password) {
    m_turn = std::make_unique<PeerProcess>(
        std::vector<std::string>{TANDREL_PYTHON, tool("gateway/turn_server.py"), "--address", m_address,
                                 "--user", user},
        path("turn.stderr"), std::vector<std::string>{"QXRTC_TURN_PASSWORD=" + password, "TMPDIR=" + m_dir});
    const std::optional<Json::Value> ready = m_turn->waitEvent("ready", kStartLimit);
    if (!ready) {
        std::cerr << "coturn did not start:\n" << readTextFile(path("turn.stderr"));
        return false;
    }
    m_turnPort = (*ready)["port"].asInt();
    // The folder's name is not known beforehand, only its start. The dash matters: "turn.stderr"
    // lies in the same directory and must not match. Without a matching entry m_turnLogPath stays
    // as it was.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
        if (entry.path().filename().string().rfind("turn-", 0) == 0) {
            m_turnLogPath = (entry.path() / "turnserver.log").string();
        }
    }
    return true;
}

// Independent of the front and the dispatch service. The URL is taken whole from the ready event,
// so the server decides its port and path.
bool RoomHarness::startRtmpServer() {
    m_rtmp = std::make_unique<PeerProcess>(
        std::vector<std::string>{TANDREL_PYTHON, tool("gateway/rtmp_server.py"), "--address", m_address},
        path("rtmp.stderr"));
    const std::optional<Json::Value> ready = m_rtmp->waitEvent("ready", kStartLimit);
    if (!ready) {
        std::cerr << "the RTMP server did not start:\n" << readTextFile(path("rtmp.stderr"));
        return false;
    }
    m_rtmpUrl = (*ready)["url"].asString();
    return true;
}

// Unlike the servers above, a guest is returned without waiting for any event, so the caller waits
// for what it needs. The reference stays valid when more guests are added, because the vector
// holds pointers, and it ends with the harness.
PeerProcess& RoomHarness::startGuest(const std::string& name, const std::string& room, double hz,
                                     const std::vector<std::string>& extra,
                                     const std::vector<std::string>& extraEnv) {
    std::vector<std::string> argv{
        TANDREL_PYTHON, tool("guest/guest.py"), "--url",        frontUrl(), "--room", room, "--display", name,
        "--tone",       std::to_string(hz),     "--record-dir", path(name)};
    // Extra arguments follow the built-in ones on the command line.
    argv.insert(argv.end(), extra.begin(), extra.end());
    m_guestNames.push_back(name);
    // The name also forms the recording folder and the stderr file, so two guests with one name
    // would share both.
    m_guests.push_back(std::make_unique<PeerProcess>(argv, path(name + ".stderr"), extraEnv));
    return *m_guests.back();
}

// Returns at once like startGuest, but is given the front's http page instead of its ws address,
// so the front must be up here too.
PeerProcess& RoomHarness::startBrowserGuest(const std::string& name, const std::string& room, double hz) {
    std::vector<std::string> argv{TANDREL_PYTHON, tool("guest/browser_guest.py"),
                                  "--page",       pageUrl(),
                                  "--room",       room,
                                  "--display",    name,
                                  "--tone",       std::to_string(hz),
                                  "--workdir",    path(name)};
    // Both start functions add one name and one process together, which keeps the two lists in the
    // same order.
    m_guestNames.push_back(name);
    m_guests.push_back(std::make_unique<PeerProcess>(argv, path(name + ".stderr")));
    return *m_guests.back();
}

// Reads the whole record again on each call. A line that does not parse, such as a last one still
// being written, is skipped and turns up in a later call once it is complete.
std::vector<Json::Value> RoomHarness::frontRecord() const {
    std::vector<Json::Value> lines;
    std::istringstream in(readTextFile(path("front.jsonl")));
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    for (std::string line; std::getline(in, line);) {
        Json::Value value;
        std::string errors;
        if (reader->parse(line.data(), line.data() + line.size(), &value, &errors)) {
            lines.push_back(std::move(value));
        }
    }
    return lines;
}

// Keeps what follows the first space of a line: "x /a?b=1" gives "/a?b=1". Lines without a space
// are left out, so the result can be shorter than the file.
std::vector<std::string> RoomHarness::dispatchQueries() const {
    std::vector<std::string> queries;
    std::istringstream in(readTextFile(path("dispatch.txt")));
    for (std::string line; std::getline(in, line);) {
        const size_t space = line.find(' ');
        if (space != std::string::npos) {
            queries.push_back(line.substr(space + 1));
        }
    }
    return queries;
}

}  // namespace qxrtc::test
