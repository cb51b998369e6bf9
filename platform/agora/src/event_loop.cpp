// The stand-in's event thread: every handler call of the simulated channel runs here.
#include "event_loop.h"

#include <pthread.h>

namespace agora::standin {

EventLoop::EventLoop(std::string name) : m_name(std::move(name)) {}

EventLoop::~EventLoop() { stop(); }

void EventLoop::start() {
    std::lock_guard lock(m_tasksMutex);
    if (m_thread.joinable()) {
        return;
    }
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
}

void EventLoop::post(std::function<void()> task, int delayMs) {
    {
        std::lock_guard lock(m_tasksMutex);
        if (m_stopping) {
            return;
        }
        m_tasks.emplace(Clock::now() + std::chrono::milliseconds(delayMs), std::move(task));
    }
    m_wake.notify_one();
}

void EventLoop::stop() {
    std::thread thread;
    {
        std::lock_guard lock(m_tasksMutex);
        m_stopping = true;
        m_tasks.clear();
        thread = std::move(m_thread);
    }
    m_wake.notify_one();
    if (!thread.joinable()) {
        return;
    }
    // A handler that releases the engine from inside an event cannot wait for its own thread.
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        thread.join();
    }
}

void EventLoop::run() {
    pthread_setname_np(pthread_self(), m_name.substr(0, 15).c_str());
    std::unique_lock lock(m_tasksMutex);
    while (!m_stopping) {
        if (m_tasks.empty()) {
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            continue;
        }
        auto due = m_tasks.begin()->first;
        if (Clock::now() < due) {
            m_wake.wait_until(lock, due);
            continue;
        }
        auto task = std::move(m_tasks.begin()->second);
        m_tasks.erase(m_tasks.begin());
        lock.unlock();
        task();
        lock.lock();
    }
}

}  // namespace agora::standin
