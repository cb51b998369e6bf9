// Starting, reading and stopping the dispatch service stand-in. Test thread only.
#include "dispatch_service_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace qxrtc::test {
namespace {

using Clock = std::chrono::steady_clock;

void writeFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
    }
    std::filesystem::rename(temporary, path);
}

// Reads the "PORTS ..." line the service prints once it listens.
std::vector<int> readPorts(int fd, std::chrono::milliseconds limit) {
    std::string line;
    const auto deadline = Clock::now() + limit;
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return {};
        }
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n <= 0) {
            return {};
        }
        line.append(buffer, static_cast<size_t>(n));
    }
    std::istringstream words(line.substr(0, line.find('\n')));
    std::string head;
    words >> head;
    std::vector<int> ports;
    for (int port = 0; words >> port;) {
        ports.push_back(port);
    }
    return head == "PORTS" ? ports : std::vector<int>{};
}

}  // namespace

std::string makeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qxrtc-engine-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return {};
    }
    return pattern;
}

void removeTree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

int unusedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

DispatchServiceProcess::DispatchServiceProcess(const std::string& answersJson, int portCount)
    : m_dir(makeTempDir()), m_answersPath(m_dir + "/answers.json"), m_recordPath(m_dir + "/queries.txt") {
    setAnswers(answersJson);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return;
    }
    const std::string script = std::string(TANDREL_SOURCE_DIR) + "/tools/services/dispatch_service.py";
    std::vector<std::string> args = {TANDREL_PYTHON, script,       "--answers",  m_answersPath,
                                     "--record",     m_recordPath, "--lifetime", "120"};
    for (int i = 0; i < portCount; ++i) {
        args.push_back("--port");
        args.push_back("0");
    }
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (m_pid > 0) {
        m_ports = readPorts(pipeFds[0], std::chrono::seconds(15));
    }
    ::close(pipeFds[0]);
}

DispatchServiceProcess::~DispatchServiceProcess() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    removeTree(m_dir);
}

void DispatchServiceProcess::setAnswers(const std::string& answersJson) {
    writeFile(m_answersPath, answersJson);
}

std::vector<RecordedQuery> DispatchServiceProcess::queries() const {
    std::vector<RecordedQuery> result;
    std::ifstream in(m_recordPath);
    std::string line;
    while (std::getline(in, line)) {
        const size_t space = line.find(' ');
        if (space == std::string::npos) {
            continue;
        }
        result.push_back({std::atoi(line.substr(0, space).c_str()), line.substr(space + 1)});
    }
    return result;
}

bool DispatchServiceProcess::waitForQueries(size_t count, std::chrono::milliseconds limit) const {
    const auto deadline = Clock::now() + limit;
    while (queries().size() < count) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace qxrtc::test
