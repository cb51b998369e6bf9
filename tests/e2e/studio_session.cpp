// The stand-in studio as a child process of the end-to-end tests.
#include "studio_session.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <functional>

#include "qt_child_process.h"
#include "wait.h"

// Recurses only through objects, so extra members in `value` are ignored at each object level:
// {"a":{"b":1}} is found in {"a":{"b":1,"c":2},"d":3}. Arrays go to the final comparison and must
// be equal as a whole, so [1] is not found in [1,2]. An empty object matches any object.
bool JsonContains(const QJsonValue& pattern, const QJsonValue& value) {
    if (pattern.isObject()) {
        if (!value.isObject()) {
            return false;
        }
        const QJsonObject want = pattern.toObject();
        const QJsonObject have = value.toObject();
        for (auto it = want.begin(); it != want.end(); ++it) {
            if (!have.contains(it.key()) || !JsonContains(it.value(), have.value(it.key()))) {
                return false;
            }
        }
        return true;
    }
    return pattern == value;
}

StudioSession::StudioSession(const QString& workDir, const QProcessEnvironment& environment)
    : m_eventsPath(workDir + "/studio-events.jsonl"), m_name("line-e2e-" + QFileInfo(workDir).fileName()) {
    m_process.setProcessEnvironment(environment);
    m_process.setWorkingDirectory(workDir);
    // The studio's error output appears in the test's own stderr, while its standard output goes
    // to the file set below.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(workDir + "/studio-output.txt");
}

StudioSession::~StudioSession() {
    if (m_process.state() != QProcess::NotRunning) {
        // Quitting lets the studio stop the helper it launched; killing it would leave the helper to
        // its own watchdog.
        Finish(std::chrono::seconds(20));
    }
}

// Waits in two stages: up to 10 s for the process itself, then WaitForEvent's default limit for
// the "connected" event in the log.
bool StudioSession::Start(const QString& tandrel32) {
    tandrel::test::startTiedToTest(
        m_process, TANDREL_PYTHON,
        {QString(TANDREL_SOURCE_DIR) + "/tools/studio/studio.py", "--name", m_name, "--launch", tandrel32,
         "--json-out", m_eventsPath, "--hide-heartbeats", "--stop-grace", "10"});
    if (!m_process.waitForStarted(10000)) {
        return false;
    }
    return WaitForEvent("connected");
}

// The prompt takes one line per command, so the JSON must be compact: the indented form contains
// line breaks and would arrive as several commands.
void StudioSession::Send(const QJsonObject& message) {
    Command(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void StudioSession::Command(const QString& line) {
    // QProcess only buffers here; the wait below pushes the line out without needing a running
    // event loop.
    m_process.write((line + "\n").toUtf8());
    m_process.waitForBytesWritten(5000);
}

// Reads the whole log again on each call, so polling sees new lines. A missing file gives an empty
// list, and an empty or half-written line parses to an empty object, whose kind "" does not match.
std::vector<QJsonObject> StudioSession::Events(const QString& kind) const {
    std::vector<QJsonObject> events;
    QFile file(m_eventsPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return events;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        if (event.value("event").toString() == kind) {
            events.push_back(event);
        }
    }
    return events;
}

std::vector<QJsonObject> StudioSession::Received() const {
    std::vector<QJsonObject> messages;
    for (const auto& event : Events("recv")) {
        messages.push_back(event.value("message").toObject());
    }
    return messages;
}

std::vector<QJsonObject> StudioSession::Matching(const QJsonObject& pattern) const {
    std::vector<QJsonObject> found;
    for (const auto& message : Received()) {
        if (JsonContains(pattern, message)) {
            found.push_back(message);
        }
    }
    return found;
}

// Counts from the start of the log, not from this call: with 3 matches already logged, waiting for
// one more needs a `count` of 4.
bool StudioSession::WaitFor(const QJsonObject& pattern, size_t count, std::chrono::milliseconds limit) const {
    return tandrel::test::waitUntil([&] { return Matching(pattern).size() >= count; }, limit);
}

bool StudioSession::WaitForEvent(const QString& kind, std::chrono::milliseconds limit) const {
    return tandrel::test::waitUntil([&] { return !Events(kind).empty(); }, limit);
}

bool StudioSession::WaitForHelperEnd(std::chrono::milliseconds limit) const {
    const auto launched = Events("launched");
    if (launched.empty()) {
        return false;
    }
    const QString stat = QString("/proc/%1/stat").arg(launched[0].value("pid").toInt());
    return tandrel::test::waitUntil(
        [&] {
            QFile file(stat);
            if (!file.open(QIODevice::ReadOnly)) {
                // No stat file means the process has already been reaped.
                return true;
            }
            // The state follows the command name in parentheses.
            const QByteArray text = file.readAll();
            // The name may itself contain parentheses, hence the last one: in "42 (my) app) Z 1"
            // it is at index 11 and the state at 13.
            return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
        },
        limit);
}

// Returns -1 when the studio had to be killed after `limit`.
int StudioSession::Finish(std::chrono::milliseconds limit) {
    Command("quit");
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(static_cast<int>(limit.count()))) {
        m_process.kill();
        m_process.waitForFinished(10000);
        return -1;
    }
    return m_process.exitCode();
}
