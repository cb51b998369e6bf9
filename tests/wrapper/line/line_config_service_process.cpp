// Runs the stand-in line-configuration service as a child process of the test; main thread.
#include "line_config_service_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <vector>

namespace {

constexpr int kStartTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 5000;

bool WriteFile(const QString& path, const QByteArray& data) {
    QFile file(path + QStringLiteral(".tmp"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
        return false;
    }
    file.close();
    // Renamed into place, so the service never reads a half-written answer.
    QFile::remove(path);
    return QFile::rename(path + QStringLiteral(".tmp"), path);
}

int ReadPort(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    return file.readAll().trimmed().toInt();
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
    std::vector<QByteArray> storage;
    for (const QString& arg : args) {
        storage.push_back(arg.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& arg : storage) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            _exit(127);
        }
        const int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, STDOUT_FILENO);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (m_pid < 0) {
        return;
    }
    QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        m_port = ReadPort(portFile);
        if (m_port > 0 || waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            break;
        }
        QThread::msleep(10);
    }
}

LineConfigServiceProcess::~LineConfigServiceProcess() {
    if (m_pid <= 0) {
        return;
    }
    kill(m_pid, SIGTERM);
    QDeadlineTimer deadline(kStopTimeoutMs);
    while (waitpid(m_pid, nullptr, WNOHANG) == 0) {
        if (deadline.hasExpired()) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            break;
        }
        QThread::msleep(10);
    }
}

QString LineConfigServiceProcess::Url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

void LineConfigServiceProcess::SetAnswer(const QString& answer) {
    WriteFile(m_dir.filePath(QStringLiteral("answer.json")), answer.toUtf8());
}

QJsonArray LineConfigServiceProcess::Requests() const {
    QFile file(m_dir.filePath(QStringLiteral("requests.jsonl")));
    QJsonArray requests;
    if (!file.open(QIODevice::ReadOnly)) {
        return requests;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty()) {
            requests.append(QJsonDocument::fromJson(line).object());
        }
    }
    return requests;
}

int UnusedLocalPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}
