// A test's own run of one of the Python tools: started with Debian's interpreter, its stdout lines kept
// by a reader thread (the tool is ready once it printed a line containing the ready text; the ports of
// the stand-ins come from their "PORTS ..." line), commands written to its stdin, and stopped (SIGTERM,
// then SIGKILL after 10 s) and waited for when the object goes. Owned by the test thread; the reader
// thread only appends lines under the mutex. Also the small file and port helpers of the engine tests.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qxrtc::test {

class ToolProcess {
public:
    // `script` is relative to the source tree; `readyText` is looked for in the tool's output lines.
    ToolProcess(const std::string& script, const std::vector<std::string>& args,
                const std::string& readyText = "PORTS ");
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    bool running() const { return m_readyLine.has_value(); }
    // The line that made the tool ready.
    const std::string& readyLine() const { return *m_readyLine; }
    // The numbers of a "PORTS ..." ready line.
    std::vector<int> ports() const;
    // Writes one command line to the tool's stdin.
    void send(const std::string& line);
    // The first output line after the first `skip` lines that contains `text`.
    std::optional<std::string> waitForLine(const std::string& text,
                                           std::chrono::milliseconds limit = std::chrono::seconds(30),
                                           size_t skip = 0);
    // Number of output lines so far.
    size_t lineCount();

private:
    void readOutput(int fd);

    pid_t m_pid = -1;
    int m_stdin = -1;
    std::optional<std::string> m_readyLine;
    std::atomic<bool> m_stopReading{false};
    std::thread m_reader;
    std::mutex m_linesMutex;  // guards m_lines
    std::condition_variable m_linesChanged;
    std::vector<std::string> m_lines;
};

// A fresh private temporary folder, and its removal.
std::string makeTempDir();
void removeTree(const std::string& path);

std::string readWholeFile(const std::string& path);
// Writes through a temporary file and a rename, so a reader never sees half of it.
void replaceFile(const std::string& path, const std::string& text);

}  // namespace qxrtc::test
