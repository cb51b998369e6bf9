// A peer the integration tests start as a child process (the gateway front with its Janus, the guest,
// coturn, the dispatch service, nginx): its stdout is read line by line on a reader thread named
// "peer-reader", each line kept as text and, when it is JSON, as a value, so the test thread can wait
// for an event; commands go to its stdin; its stderr goes to a file. The child is killed when the test
// process dies, and the destructor stops it (SIGTERM, SIGKILL after a grace period) and reaps it.
#pragma once

#include <json/value.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qxrtc::test {

using namespace std::chrono_literals;

class PeerProcess {
public:
    // argv[0] is the program; stderr is appended to `stderrPath`; `extraEnv` ("NAME=value") is added to
    // the test's environment.
    PeerProcess(const std::vector<std::string>& argv, const std::string& stderrPath,
                const std::vector<std::string>& extraEnv = {});
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    void send(const std::string& line);
    void signal(int signum);
    // Waits for the process to end by itself; its exit status, or nullopt after the limit.
    std::optional<int> waitExit(std::chrono::milliseconds limit);

    // The n-th (from 0) JSON line whose "event" is `name` and that `match` accepts, once it arrived.
    std::optional<Json::Value> waitEvent(const std::string& name, std::chrono::milliseconds limit = 30s,
                                         const std::function<bool(const Json::Value&)>& match = {},
                                         int nth = 0);
    int countEvents(const std::string& name) const;
    // The first line that starts with `prefix`.
    std::optional<std::string> waitLine(const std::string& prefix, std::chrono::milliseconds limit = 30s);

private:
    void readOutput(int fd);
    void stop();

    pid_t m_pid = -1;
    int m_stdin = -1;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    std::vector<Json::Value> m_events;
    bool m_ended = false;
    std::optional<int> m_status;
};

}  // namespace qxrtc::test
