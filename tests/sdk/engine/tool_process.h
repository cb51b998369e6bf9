// A test's own run of one of the Python tools as a tests/support child process: started with Debian's
// interpreter, ready once it printed a line containing the ready text (the ports of the stand-ins come
// from their "PORTS ..." line), commands written to its stdin, and stopped (SIGTERM, then SIGKILL after
// 10 s) when the object goes. Test thread only. Also the small file helpers of the engine tests.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"

namespace qxrtc::test {

class ToolProcess {
public:
    // `script` is relative to the source tree; `readyText` is looked for in the tool's output lines.
    ToolProcess(const std::string& script, const std::vector<std::string>& args,
                const std::string& readyText = "PORTS ");
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    bool running() const { return m_readyLine.has_value(); }
    // The line that made the tool ready.
    const std::string& readyLine() const { return *m_readyLine; }
    // The numbers of a "PORTS ..." ready line.
    std::vector<int> ports() const;
    // Writes one command line to the tool's stdin.
    void send(const std::string& line) { m_process.writeLine(line); }
    // The first output line after the first `skip` lines that contains `text`.
    std::optional<std::string> waitForLine(const std::string& text,
                                           std::chrono::milliseconds limit = std::chrono::seconds(30),
                                           size_t skip = 0) {
        return m_process.waitForLineContaining(text, limit, skip);
    }
    // Number of output lines so far.
    size_t lineCount() { return m_process.lineCount(); }

private:
    tandrel::test::ChildProcess m_process;
    std::optional<std::string> m_readyLine;
};

// A fresh private temporary folder, and its removal.
std::string makeTempDir();
void removeTree(const std::string& path);

std::string readWholeFile(const std::string& path);
// Writes through a temporary file and a rename, so a reader never sees half of it.
void replaceFile(const std::string& path, const std::string& text);

}  // namespace qxrtc::test
