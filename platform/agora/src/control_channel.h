// ControlChannel: the stand-in's run-time trigger, a FIFO (AGORA_STANDIN_CONTROL) from which a test
// writes one command per line ("user_join 4242", "error 109", ...).
//
// A reader thread "agora_control" hands each complete line to the callback; stop() wakes and joins
// it. The FIFO is created when missing and kept open for writing too, so writers may come and go.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace agora::standin {

class ControlChannel final {
public:
    using LineHandler = std::function<void(const std::string& line)>;

    ControlChannel() = default;
    ~ControlChannel();
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    // False when `path` is neither a FIFO nor creatable as one.
    bool start(const std::string& path, LineHandler handler);
    void stop();

private:
    void run();

    LineHandler m_handler;
    int m_readFd = -1;
    int m_keepOpenFd = -1;
    int m_wakeFds[2] = {-1, -1};
    std::thread m_thread;
};

}  // namespace agora::standin
