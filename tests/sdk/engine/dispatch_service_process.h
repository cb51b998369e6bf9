// Runs tools/services/dispatch_service.py for one test: on 127.0.0.1, on free ports, with an answers file
// and a record file in a private temporary folder. The process is stopped (and waited for) when the
// object goes; the test thread owns it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace qxrtc::test {

// One recorded request: the port it came to and its target ("/?uid=...").
struct RecordedQuery {
    int port = 0;
    std::string target;
};

class DispatchServiceProcess {
public:
    // Starts the service listening on `portCount` ports, answering with `answersJson` (the file format
    // the service documents).
    explicit DispatchServiceProcess(const std::string& answersJson, int portCount = 1);
    ~DispatchServiceProcess();
    DispatchServiceProcess(const DispatchServiceProcess&) = delete;
    DispatchServiceProcess& operator=(const DispatchServiceProcess&) = delete;

    bool running() const { return m_pid > 0 && !m_ports.empty(); }
    int port(int index = 0) const { return m_ports.at(static_cast<size_t>(index)); }
    std::string url(int index = 0) const { return "http://127.0.0.1:" + std::to_string(port(index)); }

    // Replaces the answers; the service reads them again for every request.
    void setAnswers(const std::string& answersJson);
    std::vector<RecordedQuery> queries() const;
    // Waits until at least `count` requests were recorded.
    bool waitForQueries(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

private:
    std::string m_dir;
    std::string m_answersPath;
    std::string m_recordPath;
    pid_t m_pid = -1;
    std::vector<int> m_ports;
};

// A loopback port with nothing listening on it (bound, then closed).
int unusedLoopbackPort();

// A fresh private temporary folder (removed by removeTree).
std::string makeTempDir();
void removeTree(const std::string& path);

}  // namespace qxrtc::test
