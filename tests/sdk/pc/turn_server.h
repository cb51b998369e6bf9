// coturn for the peer-connection tests, started inside the test's network namespace on 198.18.0.1 with
// one long-term user, and stopped (SIGTERM, then SIGKILL after a grace period) when the object goes. The
// child is also killed if the test process dies first.
#pragma once

#include <filesystem>
#include <string>

#include "child_process.h"

namespace qxrtc::test {

class TurnServer {
public:
    TurnServer(const std::filesystem::path& dir, const std::string& user, const std::string& password);
    TurnServer(const TurnServer&) = delete;
    TurnServer& operator=(const TurnServer&) = delete;

    // Waits until the server listens on its UDP port; false after the timeout or when it exited.
    bool waitReady();
    int port() const { return m_port; }

private:
    int m_port = 0;
    tandrel::test::ChildProcess m_process;
};

}  // namespace qxrtc::test
