// A peer the integration tests start as a tests/support child process (the gateway front with its
// Janus, the guest, coturn, the dispatch service, nginx) in a process group of its own: each stdout line
// that is a JSON object is an event the test thread can wait for; commands go to its stdin; its stderr
// goes to a file. The child is killed when the test process dies, and the destructor stops it (SIGTERM,
// then SIGKILL to its group after a grace period) and reaps it. Test thread only.
#pragma once

#include <json/value.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"

namespace qxrtc::test {

using namespace std::chrono_literals;

class PeerProcess {
public:
    // argv[0] is the program; stderr is appended to `stderrPath`; `extraEnv` ("NAME=value") is added to
    // the test's environment.
    PeerProcess(const std::vector<std::string>& argv, const std::string& stderrPath,
                const std::vector<std::string>& extraEnv = {});
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool started() const { return m_process.started(); }
    pid_t pid() const { return m_process.pid(); }
    void send(const std::string& line) { m_process.writeLine(line); }
    void signal(int signum) { m_process.signal(signum); }
    // Waits for the process to end by itself; its exit status, or nullopt after the limit.
    std::optional<int> waitExit(std::chrono::milliseconds limit) { return m_process.waitExit(limit); }

    // The n-th (from 0) JSON line whose "event" is `name` and that `match` accepts, once it arrived.
    std::optional<Json::Value> waitEvent(const std::string& name, std::chrono::milliseconds limit = 30s,
                                         const std::function<bool(const Json::Value&)>& match = {},
                                         int nth = 0);
    int countEvents(const std::string& name) const;
    // The first line that starts with `prefix`.
    std::optional<std::string> waitLine(const std::string& prefix, std::chrono::milliseconds limit = 30s);

private:
    tandrel::test::ChildProcess m_process;
};

}  // namespace qxrtc::test
