// Timer: one task on its own named thread, periodic or one-shot. A stop sets the flag, then takes the
// thread's mutex once before it notifies, so it can never slip in between the thread's flag test and
// its wait; the thread therefore wakes at once instead of at the next deadline.
#include "sdk/signal/timer.h"

#include <pthread.h>

#include <chrono>
#include <system_error>

#include "sdk/engine/qx_log.h"

namespace qxrtc {

namespace {

// Linux allows 15 characters in a thread name.
constexpr std::size_t kMaxThreadNameLength = 15;

void nameCurrentThread(const std::string& name) {
    if (!name.empty()) {
        pthread_setname_np(pthread_self(), name.substr(0, kMaxThreadNameLength).c_str());
    }
}

}  // namespace

Timer::~Timer() { stop(); }

void Timer::setInterval(std::function<void()> task, int intervalMs, std::string name) {
    writeLog(kLogDebug, name.c_str(), "qxrtc::Timer::setInterval");
    start([this, task = std::move(task), intervalMs] { runInterval(task, intervalMs); }, std::move(name));
}

void Timer::setTimeout(std::function<void()> task, int delayMs, std::string name) {
    writeLog(kLogDebug, name.c_str(), "qxrtc::Timer::setTimeout");
    start([this, task = std::move(task), delayMs] { runTimeout(task, delayMs); }, std::move(name));
}

void Timer::start(std::function<void()> body, std::string name) {
    m_name = name;
    stop();
    m_stop = false;
    m_thread = std::make_unique<std::thread>([body = std::move(body), name = std::move(name)] {
        nameCurrentThread(name);
        body();
    });
}

void Timer::stop() {
    if (!m_thread) {
        return;
    }
    if (m_thread->get_id() == std::this_thread::get_id()) {
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    }
    // The flag first, so a running task that returns sees it and the thread ends without another run;
    // then the mutex once, so a thread between its flag test and its wait is waiting when notified.
    m_stop = true;
    { std::lock_guard<std::mutex> lock(m_mutex); }
    m_cond.notify_all();
    if (m_thread->joinable()) {
        m_thread->join();
    }
    m_thread.reset();
}

bool Timer::waitFor(std::unique_lock<std::mutex>& lock, int periodMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(periodMs);
    return m_cond.wait_until(lock, deadline, [this] { return m_stop.load(); });
}

void Timer::runInterval(const std::function<void()>& task, int intervalMs) {
    for (;;) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (waitFor(lock, intervalMs)) {
            return;
        }
        task();
        lock.unlock();
        if (m_stop) {
            return;
        }
    }
}

void Timer::runTimeout(const std::function<void()>& task, int delayMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!waitFor(lock, delayMs)) {
        task();
    }
}

}  // namespace qxrtc
