// ChildProcess: posix_spawn with two pipes; a bounded stop.
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

// Starts a helper program with its stdin and stdout connected to two pipes and exchanges text
// lines with it. The constructor spawns it and keeps the parent's two pipe ends; readLine and
// writeLine use those ends. stop, which the destructor also runs, closes the input and waits
// within limits before it sends stronger signals.
extern char** environ;

namespace qxrtc::test {

namespace {

// Polls every 10 ms without blocking. waitpid gives 0 while the child still runs; a reaped child
// or an error ends the loop and counts as exited.
bool waitForExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const int spawned = posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends, since an open copy of the write end would keep readLine
    // from seeing the end of the output.
    close(toChild[0]);
    close(fromChild[1]);
    m_input = toChild[1];
    m_output = fdopen(fromChild[0], "r");
    if (spawned != 0) {
        m_pid = -1;
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

ChildProcess::~ChildProcess() {
    stop();
    if (m_output != nullptr) {
        fclose(m_output);
    }
}

void ChildProcess::stop() {
    // Resetting to -1 lets stop run again, as it does when the destructor follows an explicit
    // call.
    if (m_input >= 0) {
        close(m_input);
        m_input = -1;
    }
    if (m_pid > 0 && !waitForExit(m_pid, std::chrono::seconds(2))) {
        kill(m_pid, SIGTERM);
        if (!waitForExit(m_pid, std::chrono::seconds(3))) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    m_pid = -1;
}

std::optional<std::string> ChildProcess::readLine() {
    char* text = nullptr;
    size_t capacity = 0;
    const ssize_t length = getline(&text, &capacity, m_output);
    std::optional<std::string> line;
    if (length > 0) {
        line = std::string(text, static_cast<std::size_t>(length));
        if (line->back() == '\n') {
            line->pop_back();
        }
    }
    free(text);
    return line;
}

void ChildProcess::writeLine(const std::string& line) {
    const std::string text = line + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        // write may accept only part of the text, so the loop goes on from what was taken.
        const ssize_t n = write(m_input, text.data() + written, text.size() - written);
        if (n <= 0) {
            throw std::runtime_error("the child process is gone");
        }
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace qxrtc::test
