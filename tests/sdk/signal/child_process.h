// ChildProcess runs a helper program for a test with its stdin and stdout on pipes. Stopping
// closes its stdin, then ends it (SIGTERM, then SIGKILL) if it has not exited within a few seconds,
// so no test leaves a process behind.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace qxrtc::test {

class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // One line of its stdout without the line break; nothing at the end of its output.
    std::optional<std::string> readLine();
    void writeLine(const std::string& line);
    // Closes its stdin and waits, bounded, for it to end; afterwards readLine reaches the end.
    void stop();

private:
    pid_t m_pid = -1;
    int m_input = -1;
    FILE* m_output = nullptr;
};

}  // namespace qxrtc::test
