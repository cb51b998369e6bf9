// Starting and stopping coturn for a test.
#include "turn_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "pc_test_env.h"

namespace qxrtc::test {

namespace {

constexpr const char* kAddress = "198.18.0.1";

// A UDP port on the address that nothing uses right now.
int freeUdpPort() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, kAddress, &address.sin_addr);
    socklen_t length = sizeof(address);
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

// True when /proc/net/udp lists a socket bound to the address and port.
bool listening(int port) {
    in_addr address{};
    inet_pton(AF_INET, kAddress, &address);
    char local[32];
    std::snprintf(local, sizeof(local), "%08X:%04X", address.s_addr, port);
    std::ifstream table("/proc/net/udp");
    std::string line;
    while (std::getline(table, line)) {
        if (line.find(local) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

TurnServer::TurnServer(const std::filesystem::path& dir, const std::string& user, const std::string& password)
    : m_port(freeUdpPort()) {
    std::vector<std::string> args = {"turnserver",
                                     "-n",
                                     "--listening-ip=" + std::string(kAddress),
                                     "--relay-ip=" + std::string(kAddress),
                                     "--listening-port=" + std::to_string(m_port),
                                     "--min-port=49160",
                                     "--max-port=49300",
                                     "--lt-cred-mech",
                                     "--user=" + user + ":" + password,
                                     "--realm=qxrtc.test",
                                     "--no-tls",
                                     "--no-dtls",
                                     "--no-cli",
                                     "--no-stdout-log",
                                     "--simple-log",
                                     "--log-file=" + (dir / "turn.log").string(),
                                     "--pidfile=" + (dir / "turn.pid").string()};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(127);
        }
        execvp("turnserver", argv.data());
        _exit(127);
    }
}

TurnServer::~TurnServer() {
    if (m_pid <= 0) {
        return;
    }
    kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(m_pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool TurnServer::waitReady() {
    const auto deadline = std::chrono::steady_clock::now() + kEventTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (m_pid <= 0 || waitpid(m_pid, nullptr, WNOHANG) != 0) {
            m_pid = -1;
            return false;
        }
        if (listening(m_port)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace qxrtc::test
