// Child processes of the engine tests and shared file helpers. Test thread only.
#include "tool_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace qxrtc::test {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

ToolProcess::ToolProcess(const std::string& script, const std::vector<std::string>& args,
                         const std::string& readyText) {
    // A command written to a tool that has ended must fail, not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    int out[2];
    int in[2];
    if (::pipe(out) != 0) {
        return;
    }
    if (::pipe(in) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    std::vector<std::string> command = {TANDREL_PYTHON, std::string(TANDREL_SOURCE_DIR) + "/" + script};
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : command) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(in[0], STDIN_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::close(in[0]);
        ::close(in[1]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(in[0]);
    m_stdin = in[1];
    if (m_pid <= 0) {
        ::close(out[0]);
        return;
    }
    m_reader = std::thread([this, fd = out[0]] { readOutput(fd); });
    m_readyLine = waitForLine(readyText, std::chrono::seconds(30));
}

ToolProcess::~ToolProcess() {
    if (m_stdin >= 0) {
        ::close(m_stdin);
    }
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    m_stopReading = true;
    if (m_reader.joinable()) {
        m_reader.join();
    }
}

// Reader thread: polls so that it also ends when a grandchild still holds the pipe open.
void ToolProcess::readOutput(int fd) {
    std::string pending;
    while (!m_stopReading) {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, 100) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n <= 0) {
            break;
        }
        pending.append(buffer, static_cast<size_t>(n));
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
}

std::optional<std::string> ToolProcess::waitForLine(const std::string& text, std::chrono::milliseconds limit,
                                                    size_t skip) {
    std::unique_lock lock(m_linesMutex);
    std::optional<std::string> found;
    m_linesChanged.wait_for(lock, limit, [&] {
        for (size_t i = skip; i < m_lines.size(); ++i) {
            if (m_lines[i].find(text) != std::string::npos) {
                found = m_lines[i];
                return true;
            }
        }
        return false;
    });
    return found;
}

size_t ToolProcess::lineCount() {
    std::lock_guard lock(m_linesMutex);
    return m_lines.size();
}

std::vector<int> ToolProcess::ports() const {
    std::vector<int> result;
    if (!m_readyLine) {
        return result;
    }
    std::istringstream words(*m_readyLine);
    std::string head;
    words >> head;
    for (int port = 0; words >> port;) {
        result.push_back(port);
    }
    return result;
}

void ToolProcess::send(const std::string& line) {
    const std::string text = line + "\n";
    if (m_stdin >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(m_stdin, text.data(), text.size());
    }
}

std::string makeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qxrtc-engine-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return {};
    }
    return pattern;
}

void removeTree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void replaceFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
    }
    std::filesystem::rename(temporary, path);
}

}  // namespace qxrtc::test
