// Child processes of the integration tests. The test thread starts, commands, waits for and stops a
// peer; the reader thread only appends what the peer prints.
#include "peer_process.h"

#include <fcntl.h>
#include <json/reader.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace qxrtc::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStopGrace = 8s;

std::optional<Json::Value> parseJson(const std::string& line) {
    Json::Value value;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    if (!reader->parse(line.data(), line.data() + line.size(), &value, &errors) || !value.isObject()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

PeerProcess::PeerProcess(const std::vector<std::string>& argv, const std::string& stderrPath,
                         const std::vector<std::string>& extraEnv) {
    int out[2];
    int in[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    if (::pipe2(in, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    std::vector<std::string> args = argv;
    std::vector<char*> raw;
    for (std::string& arg : args) {
        raw.push_back(arg.data());
    }
    raw.push_back(nullptr);
    // Built before the fork: the child of a threaded process only calls async-signal-safe functions.
    std::vector<std::string> envText = extraEnv;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('=') + 1);
        bool replaced = false;
        for (const std::string& extra : extraEnv) {
            replaced = replaced || extra.rfind(name, 0) == 0;
        }
        if (!replaced) {
            envText.push_back(text);
        }
    }
    std::vector<char*> envp;
    for (std::string& entry : envText) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(127);
        }
        ::setpgid(0, 0);
        // A test may run the engine under another group id to tell its packets apart; peers never do.
        if (::setegid(::getgid()) != 0) {
            ::_exit(127);
        }
        const int err = ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(in[0], STDIN_FILENO);
        if (err >= 0) {
            ::dup2(err, STDERR_FILENO);
        }
        ::execve(raw[0], raw.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(in[0]);
    if (m_pid < 0) {
        ::close(out[0]);
        ::close(in[1]);
        return;
    }
    m_stdin = in[1];
    m_reader = std::thread([this, fd = out[0]] { readOutput(fd); });
}

PeerProcess::~PeerProcess() {
    stop();
    if (m_reader.joinable()) {
        m_reader.join();
    }
}

void PeerProcess::readOutput(int fd) {
    pthread_setname_np(pthread_self(), "peer-reader");
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n <= 0) {
            break;
        }
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            std::optional<Json::Value> event = parseJson(line);
            {
                std::lock_guard lock(m_mutex);
                m_lines.push_back(std::move(line));
                if (event) {
                    m_events.push_back(std::move(*event));
                }
            }
            m_changed.notify_all();
        }
    }
    ::close(fd);
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    m_changed.notify_all();
}

void PeerProcess::send(const std::string& line) {
    const std::string text = line + "\n";
    if (m_stdin >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(m_stdin, text.data(), text.size());
    }
}

void PeerProcess::signal(int signum) {
    if (m_pid > 0 && !m_status) {
        ::kill(m_pid, signum);
    }
}

std::optional<int> PeerProcess::waitExit(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (m_pid > 0 && !m_status) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (Clock::now() > deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(20ms);
    }
    return m_status;
}

void PeerProcess::stop() {
    if (m_stdin >= 0) {
        ::close(m_stdin);
        m_stdin = -1;
    }
    if (m_pid <= 0 || m_status) {
        return;
    }
    ::kill(m_pid, SIGTERM);
    if (!waitExit(kStopGrace)) {
        ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
        waitExit(kStopGrace);
    }
}

std::optional<Json::Value> PeerProcess::waitEvent(const std::string& name, std::chrono::milliseconds limit,
                                                  const std::function<bool(const Json::Value&)>& match,
                                                  int nth) {
    std::unique_lock lock(m_mutex);
    std::optional<Json::Value> found;
    m_changed.wait_for(lock, limit, [&] {
        int seen = 0;
        for (const Json::Value& event : m_events) {
            if (event["event"].asString() == name && (!match || match(event)) && seen++ == nth) {
                found = event;
                return true;
            }
        }
        return m_ended;
    });
    return found;
}

int PeerProcess::countEvents(const std::string& name) const {
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const Json::Value& event : m_events) {
        n += event["event"].asString() == name ? 1 : 0;
    }
    return n;
}

std::optional<std::string> PeerProcess::waitLine(const std::string& prefix, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    std::optional<std::string> found;
    m_changed.wait_for(lock, limit, [&] {
        for (const std::string& line : m_lines) {
            if (line.rfind(prefix, 0) == 0) {
                found = line;
                return true;
            }
        }
        return m_ended;
    });
    return found;
}

}  // namespace qxrtc::test
