// A test's own run of one of the Python stand-ins: started with Debian's interpreter, its listening
// ports read from the "PORTS ..." line it prints, commands written to its stdin, and stopped (SIGTERM,
// then SIGKILL after 5 s) and waited for when the object goes. Test thread only. Also the small file
// and port helpers the engine tests share.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qxrtc::test {

class ToolProcess {
public:
    // `script` is relative to the source tree.
    ToolProcess(const std::string& script, const std::vector<std::string>& args);
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    bool running() const { return m_pid > 0 && !m_ports.empty(); }
    const std::vector<int>& ports() const { return m_ports; }
    // Writes one command line to the tool's stdin.
    void send(const std::string& line);

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    std::vector<int> m_ports;
};

// A loopback port with nothing listening on it (bound, then closed).
int unusedLoopbackPort();

// A fresh private temporary folder, and its removal.
std::string makeTempDir();
void removeTree(const std::string& path);

std::string readWholeFile(const std::string& path);
// Writes through a temporary file and a rename, so a reader never sees half of it.
void replaceFile(const std::string& path, const std::string& text);

}  // namespace qxrtc::test
