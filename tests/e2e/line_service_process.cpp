// The line-configuration stand-in as a child process of the end-to-end tests.
#include "line_service_process.h"

#include <QFile>
#include <QJsonDocument>
#include <chrono>
#include <thread>

#include "qt_child_process.h"

// Runs the configuration service as a child process and hands it its answers through a file in the
// work folder. Start writes the first answer, launches the service and waits for the port it
// reports in another file; Url is usable only after that. SetData can then replace the answer
// while the service keeps running.
LineServiceProcess::LineServiceProcess(const QString& workDir) : m_workDir(workDir) {}

LineServiceProcess::~LineServiceProcess() {
    // Asks politely first and kills after 5 s; waiting each time keeps the QProcess from being
    // destroyed with its child still running.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

void LineServiceProcess::SetData(const QJsonObject& data) {
    const QJsonObject answer{{"code", 0}, {"msg", "ok"}, {"data", data}};
    QFile file(m_workDir + "/line-config.json.new");
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(answer).toJson());
    file.close();
    // Renamed into place so that a request never reads half a file.
    QFile::remove(m_workDir + "/line-config.json");
    // QFile::rename does not overwrite, so the old file has to be removed first.
    QFile::rename(m_workDir + "/line-config.json.new", m_workDir + "/line-config.json");
}

bool LineServiceProcess::Start(const QJsonObject& data) {
    // The answer file must exist before the service that is given its path starts.
    SetData(data);
    const QString portFile = m_workDir + "/line-config.port";
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(m_workDir + "/line-config-output.txt");
    tandrel::test::startTiedToTest(m_process, TANDREL_PYTHON,
                                   {QString(TANDREL_SOURCE_DIR) + "/tools/services/line_config_service.py",
                                    "--config", m_workDir + "/line-config.json", "--port-file", portFile,
                                    "--log", m_workDir + "/line-config-requests.jsonl"});
    if (!m_process.waitForStarted(10000)) {
        return false;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        QFile file(portFile);
        if (file.open(QIODevice::ReadOnly)) {
            // Empty or non-numeric content converts to 0, which counts as not ready and is read
            // again after 20 ms.
            m_port = file.readAll().trimmed().toInt();
            if (m_port > 0) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

QString LineServiceProcess::Url() const { return QString("http://127.0.0.1:%1/line").arg(m_port); }
