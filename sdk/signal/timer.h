// Timer runs one task on a thread of its own, repeatedly at a fixed interval or once after a delay,
// until it is stopped. The owner's thread starts and stops it; the task runs on the timer thread, which
// is named after the task. Starting a new task first stops and joins the previous one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qxrtc {

class Timer {
public:
    Timer() = default;
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Owner's thread. Runs `task` every `intervalMs`, the first time one period after the start.
    void setInterval(std::function<void()> task, int intervalMs, std::string name);
    // Owner's thread. Runs `task` once after `delayMs`, unless stopped before.
    void setTimeout(std::function<void()> task, int delayMs, std::string name);
    // Owner's thread. Returns once the timer thread has ended; a running task is waited for.
    void stop();

private:
    void start(std::function<void()> body, std::string name);
    // Timer thread: waits until the deadline or a stop; true when stopped.
    bool waitFor(std::unique_lock<std::mutex>& lock, int periodMs);
    void runInterval(const std::function<void()>& task, int intervalMs);
    void runTimeout(const std::function<void()>& task, int delayMs);

    std::atomic<bool> m_stop{false};
    std::unique_ptr<std::thread> m_thread;
    std::condition_variable m_cond;
    std::mutex m_mutex;  // held by the timer thread while it waits and while the task runs
    std::string m_name;
};

}  // namespace qxrtc
