// Runs the stand-in line-configuration service as a child process of the test; main thread.
#include "line_config_service_process.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <string>
#include <vector>

#include "wait.h"

namespace {

// Ties a test to a Python child process through three files in a temporary folder: the answer it
// serves, the log of requests and the port it reports. The constructor writes the answer before
// the launch, then polls until the port file holds a positive number, the child has exited or this
// limit passes. Until a port is read m_port stays 0, which Started() reports as not started.
constexpr auto kStartLimit = std::chrono::seconds(10);

bool WriteFile(const QString& path, const QByteArray& data) {
    QFile file(path + QStringLiteral(".tmp"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
        return false;
    }
    file.close();
    // Renamed into place, so the service never reads a half-written answer.
    QFile::remove(path);
    // QFile::rename refuses to replace an existing file, which is why the old answer is removed
    // first.
    return QFile::rename(path + QStringLiteral(".tmp"), path);
}

// Gives 0 for a missing, empty or non-numeric file, so the constructor can poll before the child
// has written its port.
int ReadPort(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    return file.readAll().trimmed().toInt();
}

tandrel::test::ChildProcess::Options ServiceOptions() {
    tandrel::test::ChildProcess::Options options;
    options.termGrace = std::chrono::seconds(5);
    return options;
}

}  // namespace

LineConfigServiceProcess::LineConfigServiceProcess(const QString& answer, const QStringList& options) {
    if (!m_dir.isValid()) {
        return;
    }
    SetAnswer(answer);
    const QString portFile = m_dir.filePath(QStringLiteral("port"));
    QStringList args = {QStringLiteral(TANDREL_PYTHON),
                        QStringLiteral(TANDREL_SOURCE_DIR "/tools/services/line_config_service.py"),
                        QStringLiteral("--config"),
                        m_dir.filePath(QStringLiteral("answer.json")),
                        QStringLiteral("--log"),
                        m_dir.filePath(QStringLiteral("requests.jsonl")),
                        QStringLiteral("--port-file"),
                        portFile};
    args += options;
    std::vector<std::string> argv;
    for (const QString& arg : args) {
        argv.push_back(arg.toStdString());
    }
    m_process = std::make_unique<tandrel::test::ChildProcess>(argv, ServiceOptions());
    if (!m_process->started()) {
        return;
    }
    // An exit of the child also ends the wait, so a failed start need not use up the whole limit.
    tandrel::test::waitUntil(
        [&] {
            m_port = ReadPort(portFile);
            return m_port > 0 || m_process->waitExit({});
        },
        kStartLimit);
}

QString LineConfigServiceProcess::Url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

void LineConfigServiceProcess::SetAnswer(const QString& answer) {
    WriteFile(m_dir.filePath(QStringLiteral("answer.json")), answer.toUtf8());
}

// Reads the log afresh on each call; no log file yet means an empty array.
QJsonArray LineConfigServiceProcess::Requests() const {
    QFile file(m_dir.filePath(QStringLiteral("requests.jsonl")));
    QJsonArray requests;
    if (!file.open(QIODevice::ReadOnly)) {
        return requests;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        // A log that ends in a newline splits into a last empty piece, which would otherwise count
        // as a request.
        if (!line.trimmed().isEmpty()) {
            requests.append(QJsonDocument::fromJson(line).object());
        }
    }
    return requests;
}
