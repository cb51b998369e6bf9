// The base of the end-to-end fixtures.
#include "line_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

// Starts one studio-and-helper line for a test and reads back what it left on disk. A derived
// fixture sets m_workDir first. StartLine then brings up the configuration service before the
// studio, and ContextMessage takes the service's address from m_service, so messages can be built
// and sent only after that. HelperLog and CallLog read their files afresh on each call, which lets
// a test wrap them in PollUntil. TearDown ends the studio unless FinishStudio already did.
double ToneAmplitude(const int16_t* samples, size_t count, int rate, double hz) {
    double re = 0;
    double im = 0;
    for (size_t i = 0; i < count; ++i) {
        // The phase counts from the first sample passed in, not from the start of a recording;
        // combining the cosine and sine sums makes the result independent of where in its cycle
        // the tone begins.
        const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        re += samples[i] * std::cos(phase);
        im += samples[i] * std::sin(phase);
    }
    // Over whole cycles a tone of peak A sums to A * count / 2, so 2 / count restores the peak:
    // 8192 over 96000 samples sums to 393216000 and gives 8192 again. A count of 0 would give NaN,
    // so callers check it first.
    return 2 * std::hypot(re, im) / static_cast<double>(count);
}

int CountLines(const QStringList& log, const QString& text) { return log.filter(text).size(); }

// A negative `from` searches from the start, so the -1 of an earlier search can be passed in. The
// line at `from` is itself a candidate.
int LineIndex(const QStringList& log, const QString& text, int from) {
    for (int i = std::max(from, 0); i < log.size(); ++i) {
        if (log[i].contains(text)) {
            return i;
        }
    }
    return -1;
}

// The condition is tested before the deadline, so it gets one more try after the last sleep and at
// least one try even with 0 seconds.
bool LineFixture::PollUntil(const std::function<bool()>& done, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

QProcessEnvironment LineFixture::LineEnvironment(const QString& workDir) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Settings inherited from the shell would change what a test sees; a test that wants one
    // inserts it into the returned copy.
    for (const char* name :
         {"AGORA_STANDIN_USERS", "AGORA_STANDIN_AFTER_JOIN", "AGORA_STANDIN_MIC",
          "AGORA_STANDIN_RECORD_FORMAT", "AGORA_STANDIN_FAIL", "AGORA_STANDIN_CONTROL",
          "AGORA_STANDIN_SENT_WAV", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
        environment.remove(name);
    }
    // Programs differ in which spelling they read, so both are set to keep requests to the local
    // services off a proxy.
    environment.insert("NO_PROXY", "127.0.0.1,localhost");
    environment.insert("no_proxy", "127.0.0.1,localhost");
    environment.insert("AGORA_STANDIN_CALL_LOG", workDir + "/calls.log");
    environment.insert("AGORA_STANDIN_UID", QString::number(kStandinUid));
    environment.insert("TANDREL_WAVEIN_BACKEND", "file");
    environment.insert("TANDREL_WAVEIN_DEVICES", "Music=tone:1000");
    environment.insert("XDG_DATA_HOME", workDir + "/data");
    environment.insert("XDG_CONFIG_HOME", workDir + "/config");
    return environment;
}

// The assertions return only from this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE;
// after a failed service start m_studio is still null.
void LineFixture::StartLine(const QProcessEnvironment& environment, const QJsonObject& configuration) {
    m_service = std::make_unique<LineServiceProcess>(m_workDir);
    ASSERT_TRUE(m_service->Start(configuration));
    m_studio = LaunchStudio(m_workDir, environment);
    ASSERT_TRUE(m_studio);
}

// The caller owns the session, and TearDown ends only m_studio.
std::unique_ptr<StudioSession> LineFixture::LaunchStudio(const QString& workDir,
                                                         const QProcessEnvironment& environment) {
    // The helper never makes its log folder itself.
    if (!QDir().mkpath(workDir + "/data/quexon-studio/logs")) {
        return nullptr;
    }
    auto studio = std::make_unique<StudioSession>(workDir, environment);
    if (!studio->Start(TANDREL32_PATH)) {
        return nullptr;
    }
    return studio;
}

void LineFixture::TearDown() {
    if (m_studio && !m_finished) {
        m_studio->Finish();
    }
    // The studio goes first, so the service its helper was pointed at is still up while it closes.
    m_studio.reset();
    m_service.reset();
}

int LineFixture::FinishStudio() {
    m_finished = true;
    return m_studio->Finish();
}

// Exactly one exit event counts; none or several give -1000.
int LineFixture::HelperExitCode() const {
    const std::vector<QJsonObject> exits = m_studio->Events("helper_exit");
    return exits.size() == 1 ? exits[0].value("code").toInt() : -1000;
}

QJsonObject LineFixture::Message(const QString& name, const QJsonObject& parameters) {
    return {{"protocol_name", name}, {"is_request", true}, {"parameters", parameters}};
}

QJsonObject LineFixture::Result(const QString& name, const QJsonObject& parameters) {
    return {{"protocol_name", name}, {"is_request", false}, {"parameters", parameters}};
}

QJsonObject LineFixture::Notice(const QString& name, const QJsonObject& parameters) {
    return {{"protocol_name", name}, {"is_request", true}, {"parameters", parameters}};
}

QJsonObject LineFixture::ContextMessage(const QJsonObject& extra) const {
    QJsonObject context{{"host", m_service->Url()},
                        {"json_key_of_rcode", "code"},
                        {"json_key_of_data", "data"},
                        {"json_key_of_message", "msg"},
                        {"qx_uuid", "e2e-uuid"}};
    // Extras go in last and replace a default of the same key, so a test can override "host" as
    // well as add keys.
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        context.insert(it.key(), it.value());
    }
    return Message("SEND_CONTEXT_PARAMETER", context);
}

QJsonObject LineFixture::JoinMessage(const QString& token, const QString& channel, const QString& uid,
                                     bool useVac) {
    return Message("JOIN_CHANNEL", {{"token", token},
                                    {"channel_id", channel},
                                    {"user_name", "host"},
                                    {"user_id", uid},
                                    {"is_use_vac", useVac}});
}

void LineFixture::SendContext(const QJsonObject& extra) { m_studio->Send(ContextMessage(extra)); }

void LineFixture::Join(const QString& token, const QString& channel, const QString& uid, bool useVac) {
    m_studio->Send(JoinMessage(token, channel, uid, useVac));
}

QStringList LineFixture::HelperLog(const QString& workDir) {
    QStringList lines;
    QDirIterator files(workDir + "/data", QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        // QFile::fileName() is the whole path here, so this picks files by folder. A file ending
        // in a newline adds an empty last line.
        if (file.fileName().contains("/logs/") && file.open(QIODevice::ReadOnly)) {
            lines += QString::fromUtf8(file.readAll()).split('\n');
        }
    }
    return lines;
}

std::vector<QStringList> LineFixture::CallLog() const {
    std::vector<QStringList> lines;
    QFile file(Path("calls.log"));
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty()) {
                lines.push_back(QString::fromUtf8(line).split('\t'));
            }
        }
    }
    return lines;
}
