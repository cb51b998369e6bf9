// ChildProcess: fork and exec with everything the child needs prepared before the fork (the child of a
// threaded process may only make async-signal-safe calls), a polling reader that also ends when a
// grandchild still holds the pipe open, and a bounded stop.
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a program with pipes on its stdin and stdout. The constructor forks and starts the reader
// thread, which splits the output into m_lines and wakes waiters through m_linesChanged.
// waitForLine and waitForLines look at the stored list, while readLine and nextLine consume it
// through m_taken; m_ended releases them all when the output ends. waitExit reaps the child and
// sets m_status, and stop() escalates through it.
extern char** environ;

namespace tandrel::test {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> merged = extra;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // The name keeps its '=', so "PATH=/bin" gives "PATH=" and is replaced by an added
        // "PATH=/x" but not by "PATHS=/x".
        const std::string name = text.substr(0, text.find('=') + 1);
        bool replaced = false;
        for (const std::string& added : extra) {
            replaced = replaced || added.rfind(name, 0) == 0;
        }
        if (!replaced) {
            merged.push_back(text);
        }
    }
    return merged;
}

// The result points into `texts`, which must outlive it unchanged. The closing null is how execvpe
// finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, Options options)
    : m_options(std::move(options)) {
    // A line written to a child that has ended must fail, not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    int out[2];
    int in[2];
    // An early return leaves m_pid at -1 and m_reader without a thread, so started() is false and
    // the destructor has nothing to end. Close-on-exec keeps these descriptors out of other
    // programs this process starts; the copies dup2 makes in the child do not carry the flag.
    if (argv.empty() || ::pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    if (::pipe2(in, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    std::vector<std::string> args = argv;
    std::vector<char*> argp = pointers(args);
    std::vector<std::string> env = mergedEnvironment(m_options.environment);
    std::vector<char*> envp = pointers(env);
    const char* stderrPath = m_options.stderrPath.empty() ? nullptr : m_options.stderrPath.c_str();
    const bool ownGroup = m_options.ownProcessGroup;
    const bool realGroupId = m_options.realGroupId;
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl took effect, and then no death signal would come.
        // A changed parent id shows that case.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        if (ownGroup) {
            ::setpgid(0, 0);
        }
        if (realGroupId && ::setegid(::getgid()) != 0) {
            ::_exit(127);
        }
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(in[0], STDIN_FILENO);
        if (stderrPath != nullptr) {
            // When the file cannot be opened the child goes on with the stderr it inherited.
            const int err = ::open(stderrPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (err >= 0) {
                ::dup2(err, STDERR_FILENO);
            }
        }
        ::execvpe(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(in[0]);
    // The two ends closed above are the child's. If this process kept the write end of the output
    // pipe, its own reader would never see end of file.
    if (m_pid < 0) {
        ::close(out[0]);
        ::close(in[1]);
        return;
    }
    m_stdin = in[1];
    // The reader thread owns this descriptor from here on and closes it when its loop ends.
    m_reader = std::thread([this, fd = out[0]] { readOutput(fd); });
}

ChildProcess::~ChildProcess() {
    stop();
    // Set after stop(), so output written while the child shuts down is still read. A reader that
    // gets no end of file notices the flag after at most one 100 ms poll.
    m_stopReading = true;
    if (m_reader.joinable()) {
        m_reader.join();
    }
}

// Reader thread.
void ChildProcess::readOutput(int fd) {
    pthread_setname_np(pthread_self(), "child-reader");
    std::string pending;
    while (!m_stopReading) {
        pollfd pfd{fd, POLLIN, 0};
        // Zero is a timeout and a negative value an error such as an interrupted call; both lead
        // back to the check of m_stopReading.
        if (::poll(&pfd, 1, 100) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n <= 0) {
            break;
        }
        pending.append(buffer, static_cast<size_t>(n));
        // Reads do not follow line ends: the chunks "ab\nc" and "d\n" give the lines "ab" and
        // "cd". Text without a newline waits in `pending`.
        for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            {
                std::lock_guard lock(m_linesMutex);
                m_lines.push_back(pending.substr(0, end));
            }
            m_linesChanged.notify_all();
            pending.erase(0, end + 1);
        }
    }
    ::close(fd);
    {
        std::lock_guard lock(m_linesMutex);
        // Set after the last line is stored, so a waiter that sees it has the complete list.
        m_ended = true;
    }
    m_linesChanged.notify_all();
}

bool ChildProcess::writeLine(const std::string& line) {
    const std::string text = line + "\n";
    size_t written = 0;
    // A pipe may accept only part of the text, so each write continues where the last one stopped.
    // After stop() or a failed start m_stdin is -1 and the result is false.
    while (m_stdin >= 0 && written < text.size()) {
        const ssize_t n = ::write(m_stdin, text.data() + written, text.size() - written);
        if (n <= 0) {
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return m_stdin >= 0;
}

void ChildProcess::signal(int signum) {
    // Once the child is reaped the kernel may give its process id to another process, so a set
    // m_status blocks the signal.
    if (m_pid > 0 && !m_status) {
        ::kill(m_pid, signum);
    }
}

std::optional<std::string> ChildProcess::waitForLine(const std::function<bool(const std::string&)>& match,
                                                     std::chrono::milliseconds limit, size_t skip) {
    std::unique_lock lock(m_linesMutex);
    std::optional<std::string> found;
    // The predicate runs under m_linesMutex, so `match` must not call this object's locking
    // methods. Each wake scans again from `skip`; a lineCount() taken before a command and passed
    // here leaves out older lines.
    m_linesChanged.wait_for(lock, limit, [&] {
        for (size_t i = skip; i < m_lines.size(); ++i) {
            if (match(m_lines[i])) {
                found = m_lines[i];
                return true;
            }
        }
        return m_ended;
    });
    return found;
}

std::optional<std::string> ChildProcess::waitForLineContaining(const std::string& text,
                                                               std::chrono::milliseconds limit, size_t skip) {
    return waitForLine([&](const std::string& line) { return line.find(text) != std::string::npos; }, limit,
                       skip);
}

bool ChildProcess::waitForLines(const std::function<bool(const std::vector<std::string>&)>& done,
                                std::chrono::milliseconds limit) {
    std::unique_lock lock(m_linesMutex);
    bool accepted = false;
    // `done` gets the whole list again at each wake, also under the mutex. If the output ends
    // while it still refuses, the result is false.
    m_linesChanged.wait_for(lock, limit, [&] {
        accepted = done(m_lines);
        return accepted || m_ended;
    });
    return accepted;
}

std::optional<std::string> ChildProcess::takeLine() {
    if (m_taken < m_lines.size()) {
        return m_lines[m_taken++];
    }
    return std::nullopt;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_linesMutex);
    // Lines stored before the end are still handed out after it; nullopt at the end means that
    // none is left.
    m_linesChanged.wait_for(lock, limit, [&] { return m_taken < m_lines.size() || m_ended; });
    return takeLine();
}

std::optional<std::string> ChildProcess::nextLine() {
    std::unique_lock lock(m_linesMutex);
    m_linesChanged.wait(lock, [&] { return m_taken < m_lines.size() || m_ended; });
    return takeLine();
}

std::vector<std::string> ChildProcess::lines() const {
    std::lock_guard lock(m_linesMutex);
    return m_lines;
}

size_t ChildProcess::lineCount() const {
    std::lock_guard lock(m_linesMutex);
    return m_lines.size();
}

std::optional<int> ChildProcess::waitExit(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    // Skipped for a child that never started, which gives nullopt, and for one already reaped,
    // which gives the stored status again.
    while (m_pid > 0 && !m_status) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 128 + 9 = 137.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        // Checked after waitpid, so even a limit of zero looks at the child once.
        if (Clock::now() > deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m_status;
}

void ChildProcess::stop() {
    // Closing stdin gives a child that reads it an end of file, its cue to finish. The -1 makes a
    // second stop() skip the close and later writes fail.
    if (m_stdin >= 0) {
        ::close(m_stdin);
        m_stdin = -1;
    }
    if (m_pid <= 0 || m_status) {
        return;
    }
    if (m_options.exitGrace.count() > 0 && waitExit(m_options.exitGrace)) {
        return;
    }
    ::kill(m_pid, SIGTERM);
    if (!waitExit(m_options.termGrace)) {
        // A negative id addresses the process group, which carries the child's own id because of
        // setpgid(0, 0).
        if (m_options.ownProcessGroup) {
            ::kill(-m_pid, SIGKILL);
        }
        ::kill(m_pid, SIGKILL);
        waitExit(std::chrono::seconds(60));
    }
}

}  // namespace tandrel::test
