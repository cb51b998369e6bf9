// The end-to-end fixture of the in-house line.
#include "qxrtc_line_fixture.h"

#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "loopback_port.h"

using qxrtc::test::PeerProcess;
using qxrtc::test::readWav;
using qxrtc::test::WavSamples;

namespace {

// No TURN server listens here and no TURN password is set, so the peers use host candidates only.
constexpr int kNoTurnPort = 3478;
// Upper bound of WaitForAudio, which then returns whatever was recorded instead of failing.
constexpr auto kAudioLimit = std::chrono::seconds(40);

}  // namespace

QxrtcLineTest::QxrtcLineTest() : m_harness(kMicHz) {}

// The TURN variables are cleared before the front starts and before any helper environment is
// copied from this process, so no child inherits them. The dispatch port is only chosen here;
// nothing listens on it until StartDispatch, which lets a test begin with the dispatch service
// down.
void QxrtcLineTest::SetUp() {
    ASSERT_TRUE(m_harness.inNamespace());
    m_workDir = QString::fromStdString(m_harness.dir());
    ::unsetenv("QXRTC_TURN_PASSWORD");
    ::unsetenv("QXRTC_TURN_USER");
    ASSERT_TRUE(m_harness.startFront());
    // Stays free: nothing else runs in this namespace.
    m_dispatchPort = tandrel::test::unusedLoopbackPort();
    ASSERT_GT(m_dispatchPort, 0);
}

// The studio and the configuration service stop first, while the dispatch service and the front
// still run.
void QxrtcLineTest::TearDown() {
    LineFixture::TearDown();
    m_dispatch.reset();
    if (HasFailure()) {
        // The harness keeps its folder (and says where) when it goes.
        ::setenv("TANDREL_KEEP_TEST_FILES", "1", 1);
    }
}

QJsonObject QxrtcLineTest::QxrtcConfiguration() {
    return {{"manufacturer", "qxrtc"},
            {"qxrtc", QJsonObject{{"appId", "e2e-app"},
                                  {"bitRate", 64000},
                                  {"sampleRate", 48000},
                                  {"channel", 1},
                                  {"volIndicateType", kVolIndicateType}}}};
}

QJsonObject QxrtcLineTest::AgoraConfiguration() {
    return {{"manufacturer", "agora"}, {"agora", QJsonObject{{"appId", "e2e-app"}}}};
}

QProcessEnvironment QxrtcLineTest::QxrtcEnvironment(const QString& workDir) const {
    QProcessEnvironment environment = LineEnvironment(workDir);
    const QString dispatch = QString("http://127.0.0.1:%1").arg(m_dispatchPort);
    // The fallback names the same port, so while the dispatch service is down a request cannot
    // succeed through the other address.
    environment.insert("QXRTC_DISPATCH_URL", dispatch);
    environment.insert("QXRTC_DISPATCH_FALLBACK_URL", dispatch);
    return environment;
}

void QxrtcLineTest::StartQxrtcLine() { StartLine(QxrtcEnvironment(m_workDir), QxrtcConfiguration()); }

bool QxrtcLineTest::StartDispatch() {
    Json::Value answer;
    answer["stunServerIp"] = m_harness.address();
    answer["stunServerPort"] = kNoTurnPort;
    answer["signalServerIp"] = m_harness.address();
    answer["signalServerPort"] = m_harness.frontPort();
    Json::Value answers;
    answers["responses"][0]["json"] = answer;
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // service is launched with it.
    std::ofstream(m_harness.path("dispatch.json")) << answers.toStyledString();
    m_dispatch = std::make_unique<PeerProcess>(
        std::vector<std::string>{
            TANDREL_PYTHON, std::string(TANDREL_SOURCE_DIR) + "/tools/services/dispatch_service.py", "--port",
            std::to_string(m_dispatchPort), "--answers", m_harness.path("dispatch.json"), "--record",
            m_harness.path("dispatch.txt"), "--lifetime", "600"},
        m_harness.path("dispatch.stderr"));
    // The service announces itself with a "PORTS " line; without one in 30 s this is false, though
    // m_dispatch stays set until TearDown.
    return m_dispatch->waitLine("PORTS ", std::chrono::seconds(30)).has_value();
}

// Guests are told from the host by the display name in their publisher join. The result holds
// connections rather than handles, so callers can leave out everything a guest sends on its
// connection.
std::vector<int> QxrtcLineTest::GuestConnections(const std::vector<Json::Value>& record) const {
    std::vector<int> guests;
    const auto& names = m_harness.guestNames();
    for (const Json::Value& line : record) {
        // Indexing a const Json::Value gives null for an absent member, so records without a body
        // just fail the comparisons.
        const Json::Value& body = line["message"]["body"];
        if (line["from"] == "client" && body["request"] == "join" && body["ptype"] == "publisher" &&
            std::find(names.begin(), names.end(), body["display"].asString()) != names.end()) {
            guests.push_back(line["connection"].asInt());
        }
    }
    return guests;
}

// One pass in record order is enough because a join is recorded before its answer. A client join
// on handle 7 stores 7; a later "joined" from Janus with sender 7 and id 1234 then adds 1234. A
// rejoin after a reconnect adds a further id, so the list grows over the test.
std::vector<uint64_t> QxrtcLineTest::HostIdsConfirmedByJanus() const {
    // Janus answers a publisher's join with "joined" on the joining handle.
    const std::vector<Json::Value> record = m_harness.frontRecord();
    const std::vector<int> guests = GuestConnections(record);
    std::vector<uint64_t> publisherHandles;
    std::vector<uint64_t> ids;
    for (const Json::Value& line : record) {
        // Guests join as publishers too, so their connections are skipped before any handle is
        // stored.
        if (std::find(guests.begin(), guests.end(), line["connection"].asInt()) != guests.end()) {
            continue;
        }
        const Json::Value& message = line["message"];
        if (line["from"] == "client" && message["body"]["request"] == "join" &&
            message["body"]["ptype"] == "publisher") {
            publisherHandles.push_back(message["handle_id"].asUInt64());
        }
        const Json::Value& data = message["plugindata"]["data"];
        if (line["from"] == "janus" && data["videoroom"] == "joined" &&
            std::find(publisherHandles.begin(), publisherHandles.end(), message["sender"].asUInt64()) !=
                publisherHandles.end()) {
            ids.push_back(data["id"].asUInt64());
        }
    }
    return ids;
}

// Whatever is not on a guest's connection counts as the host's. Each returned line keeps its
// connection number and time, so a test can tell a push renewed after a reconnect from the first
// one.
std::vector<Json::Value> QxrtcLineTest::HostPushStarts() const {
    const std::vector<Json::Value> record = m_harness.frontRecord();
    const std::vector<int> guests = GuestConnections(record);
    std::vector<Json::Value> starts;
    for (const Json::Value& line : record) {
        const Json::Value& body = line["message"]["body"];
        if (line["from"] == "client" &&
            std::find(guests.begin(), guests.end(), line["connection"].asInt()) == guests.end() &&
            body["request"] == "configure" && body["push_stream"] == true) {
            starts.push_back(line);
        }
    }
    return starts;
}

// Takes the first match. Check for -1 before comparing times, since it is smaller than any
// recorded time and would pass as "earlier".
double QxrtcLineTest::WebrtcupTime(uint64_t handleId) const {
    for (const Json::Value& line : m_harness.frontRecord()) {
        if (line["from"] == "janus" && line["message"]["janus"] == "webrtcup" &&
            line["message"]["sender"].asUInt64() == handleId) {
            return line["time"].asDouble();
        }
    }
    return -1;
}

QStringList QxrtcLineTest::SdkLog() const {
    QFile file(Path("data/Quexon/tandrel32/qxrtc.log"));
    // A log that does not exist yet reads as no lines, so a test can poll before the SDK has
    // written it.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split('\n');
}

std::vector<int> QxrtcLineTest::Volumes(const StudioSession& studio, const QString& uid, size_t from) {
    std::vector<int> volumes;
    const std::vector<QJsonObject> received = studio.Received();
    // `from` is an index into Received(): its size taken before a change leaves out the older
    // reports, and an index past the end gives an empty list.
    for (size_t i = from; i < received.size(); ++i) {
        const QJsonObject parameters = received[i].value("parameters").toObject();
        if (received[i].value("protocol_name") == "AUDIO_VOLUME_INDICATION" &&
            parameters.value("user_id") == uid) {
            volumes.push_back(parameters.value("volume").toInt());
        }
    }
    return volumes;
}

WavSamples QxrtcLineTest::WaitForAudio(const std::string& path, size_t from, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + kAudioLimit;
    WavSamples wav = readWav(path);
    // The rate is tested first because a rate of 0 would shrink the needed length to `from` alone.
    // From sample 96000, 2.5 s at 48000 Hz needs 216000 samples.
    while (!(wav.rate > 0 &&
             static_cast<double>(wav.mono.size()) >= static_cast<double>(from) + seconds * wav.rate) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        wav = readWav(path);
    }
    return wav;
}

double QxrtcLineTest::Amplitude(const WavSamples& wav, size_t from, double seconds, double hz) {
    const auto count = static_cast<size_t>(seconds * wav.rate);
    // No real amplitude is negative, so -1 marks a window that is empty or runs past the
    // recording; 2 s at 48000 Hz must have 96000 samples after `from`.
    if (wav.rate <= 0 || count == 0 || from + count > wav.mono.size()) {
        return -1;
    }
    return ToneAmplitude(wav.mono.data() + from, count, wav.rate, hz);
}
