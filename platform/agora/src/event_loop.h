// EventLoop: one named thread that runs posted tasks in order, each at or after its due time.
//
// Any thread may post; the tasks run on the loop's thread only. stop() drops what is still pending
// and joins the thread, so no task runs after it returns.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace agora::standin {

class EventLoop final {
public:
    explicit EventLoop(std::string name);
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    void start();
    void post(std::function<void()> task, int delayMs = 0);
    void stop();

private:
    using Clock = std::chrono::steady_clock;
    void run();

    const std::string m_name;
    std::mutex m_tasksMutex;
    std::condition_variable m_wake;
    std::multimap<Clock::time_point, std::function<void()>> m_tasks;  // guarded by m_tasksMutex
    bool m_stopping = false;                                          // guarded by m_tasksMutex
    std::thread m_thread;
};

}  // namespace agora::standin
