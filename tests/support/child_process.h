// ChildProcess: a program a test starts (a stand-in service, a gateway, a guest, a daemon), with its
// stdin and stdout on pipes. A reader thread named "child-reader" keeps every stdout line, so the test
// thread can wait for one with a deadline; commands go to its stdin. The child gets SIGKILL when the
// test process dies (PR_SET_PDEATHSIG), so a crashed test leaves nothing running, and stop() (also run
// by the destructor) ends it in bounded steps: stdin closed, SIGTERM, SIGKILL. Owned by the test thread;
// the reader thread only appends lines under the mutex.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tandrel::test {

class ChildProcess {
public:
    struct Options {
        std::string stderrPath;                // appended to; empty keeps the test's own stderr
        std::vector<std::string> environment;  // "NAME=value", added to the test's or replacing its own
        bool ownProcessGroup = false;          // its own group, which stop() then ends as a whole
        bool realGroupId = false;  // runs under the real group id where a test changed its effective one
        // After its stdin is closed, how long it may take to end by itself before SIGTERM.
        std::chrono::milliseconds exitGrace = std::chrono::milliseconds(0);
        // After SIGTERM, how long it may take before SIGKILL.
        std::chrono::milliseconds termGrace = std::chrono::seconds(8);
    };

    // argv[0] is looked up in PATH unless it holds a slash.
    explicit ChildProcess(const std::vector<std::string>& argv) : ChildProcess(argv, Options{}) {}
    ChildProcess(const std::vector<std::string>& argv, Options options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // Writes one line to its stdin; false when it no longer reads.
    bool writeLine(const std::string& line);
    void signal(int signum);

    // The first line after the first `skip` lines that `match` accepts, once it came; nullopt after the
    // limit or at the end of its output.
    std::optional<std::string> waitForLine(const std::function<bool(const std::string&)>& match,
                                           std::chrono::milliseconds limit = std::chrono::seconds(30),
                                           size_t skip = 0);
    std::optional<std::string> waitForLineContaining(
        const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30), size_t skip = 0);
    // Waits until `done` accepts the lines so far (true), up to the limit or the end of the output.
    bool waitForLines(const std::function<bool(const std::vector<std::string>&)>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(30));
    // The next line not yet taken: waits up to the limit; nullopt after it or at the end of the output.
    std::optional<std::string> readLine(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // The same without a limit, for a thread that hands on every line until the child is stopped.
    std::optional<std::string> nextLine();
    std::vector<std::string> lines() const;
    size_t lineCount() const;

    // Waits for it to end by itself: its exit status (128 + signal when killed), nullopt after the limit.
    std::optional<int> waitExit(std::chrono::milliseconds limit);
    // Ends it as described above and reaps it; its output stays readable.
    void stop();

private:
    void readOutput(int fd);
    // With m_linesMutex held.
    std::optional<std::string> takeLine();

    Options m_options;
    pid_t m_pid = -1;
    int m_stdin = -1;
    std::optional<int> m_status;
    std::atomic<bool> m_stopReading{false};
    std::thread m_reader;
    mutable std::mutex m_linesMutex;  // guards m_lines, m_taken and m_ended
    std::condition_variable m_linesChanged;
    std::vector<std::string> m_lines;
    size_t m_taken = 0;
    bool m_ended = false;
};

}  // namespace tandrel::test
