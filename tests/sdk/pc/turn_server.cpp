// Starting and stopping coturn for a test.
#include "turn_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "pc_test_env.h"
#include "wait.h"

namespace qxrtc::test {

namespace {

// Runs coturn as a child process and tells when it can be used. The constructor picks a free UDP
// port and puts it on the command line; waitReady() then watches the kernel's socket table for
// that port. This address must exist in the current network namespace, otherwise the bind fails
// and the port stays 0.
constexpr const char* kAddress = "198.18.0.1";

// A UDP port on the address that nothing uses right now.
int freeUdpPort() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, kAddress, &address.sin_addr);
    socklen_t length = sizeof(address);
    int port = 0;
    // The port in the address is still 0, so the kernel chooses one and getsockname() reads it
    // back.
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

std::vector<std::string> turnCommand(const std::filesystem::path& dir, int port, const std::string& user,
                                     const std::string& password) {
    // No configuration file is read (-n), so these options are the whole setup. Log and pid file
    // go to the caller's directory.
    return {"turnserver",
            "-n",
            "--listening-ip=" + std::string(kAddress),
            "--relay-ip=" + std::string(kAddress),
            "--listening-port=" + std::to_string(port),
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
}

tandrel::test::ChildProcess::Options turnOptions() {
    tandrel::test::ChildProcess::Options options;
    options.termGrace = std::chrono::seconds(5);
    return options;
}

}  // namespace

// The command needs the port, so m_port must stay declared before m_process in the class.
TurnServer::TurnServer(const std::filesystem::path& dir, const std::string& user, const std::string& password)
    : m_port(freeUdpPort()), m_process(turnCommand(dir, m_port, user, password), turnOptions()) {}

// The wait also ends when the child exits, so the last check separates that case from a listening
// server.
bool TurnServer::waitReady() {
    // Listening, unless it ended first; the limit counts as not ready.
    return m_process.started() &&
           tandrel::test::waitUntil([&] { return listening(m_port) || m_process.waitExit({}); },
                                    kEventTimeout) &&
           !m_process.waitExit({});
}

}  // namespace qxrtc::test
