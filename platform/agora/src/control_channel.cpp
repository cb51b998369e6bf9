// The control FIFO reader.
#include "control_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace agora::standin {

ControlChannel::~ControlChannel() { stop(); }

bool ControlChannel::start(const std::string& path, LineHandler handler) {
    if (path.empty() || m_thread.joinable()) {
        return false;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (::mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) {
            return false;
        }
    } else if (!S_ISFIFO(info.st_mode)) {
        return false;
    }
    m_readFd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_readFd < 0) {
        return false;
    }
    // Our own writer keeps the FIFO from reporting hang-up between the test's writes.
    m_keepOpenFd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_keepOpenFd < 0 || ::pipe2(m_wakeFds, O_CLOEXEC) != 0) {
        stop();
        return false;
    }
    m_handler = std::move(handler);
    m_thread = std::thread([this] { run(); });
    return true;
}

void ControlChannel::stop() {
    if (m_thread.joinable()) {
        char byte = 0;
        [[maybe_unused]] auto written = ::write(m_wakeFds[1], &byte, 1);
        m_thread.join();
    }
    for (int* fd : {&m_readFd, &m_keepOpenFd, &m_wakeFds[0], &m_wakeFds[1]}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

void ControlChannel::run() {
    pthread_setname_np(pthread_self(), "agora_control");
    std::string pending;
    for (;;) {
        pollfd fds[2] = {{m_readFd, POLLIN, 0}, {m_wakeFds[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        char buffer[512];
        ssize_t got = ::read(m_readFd, buffer, sizeof(buffer));
        if (got <= 0) {
            continue;
        }
        pending.append(buffer, static_cast<size_t>(got));
        size_t newline = 0;
        while ((newline = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            if (!line.empty()) {
                m_handler(line);
            }
        }
    }
}

}  // namespace agora::standin
