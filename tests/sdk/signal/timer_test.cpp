// Timer: periodic and one-shot tasks, stop semantics, thread names and the start log line.
#include "sdk/signal/timer.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "log_capture.h"
#include "thread_probe.h"
#include "wait.h"

namespace qxrtc {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Counts task runs and lets the test wait for a number of them.
class RunCounter {
public:
    void run() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_runs;
        }
        // Notifying after the lock is released lets a woken waiter take the mutex at once.
        m_changed.notify_all();
    }
    // The count is a total, so runs made before the call are included; the result is false if the
    // limit passes first.
    bool waitFor(int runs, std::chrono::milliseconds limit = 10s) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_runs >= runs; });
    }
    int runs() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_runs;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_runs = 0;
};

std::string currentThreadName() {
    // Linux thread names hold at most 15 characters and a terminating null, hence 16 bytes.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

TEST(TimerTest, StopOnIdleTimerReturnsAtOnce) {
    Timer timer;
    const auto start = Clock::now();
    timer.stop();
    // Stopping a second time must be as harmless as the first; the bound of one second shows that
    // neither call waits for anything.
    timer.stop();
    EXPECT_LT(Clock::now() - start, 1s);
}

TEST(TimerTest, IntervalRunsRepeatedlyFirstAfterOnePeriod) {
    RunCounter counter;
    Timer timer;
    const auto start = Clock::now();
    // Atomic because the timer's thread writes it and the test's thread reads it.
    std::atomic<Clock::duration> firstRunAfter{Clock::duration::zero()};
    timer.setInterval(
        [&] {
            // The count is still 0 only during the first run, as it is raised afterwards, so later
            // runs leave the time alone.
            if (counter.runs() == 0) {
                firstRunAfter = Clock::now() - start;
            }
            counter.run();
        },
        50, "interval");
    ASSERT_TRUE(counter.waitFor(3));
    timer.stop();
    // The clock was read before setInterval, so a first run without a full period of delay would
    // show as less than 50 ms.
    EXPECT_GE(firstRunAfter.load(), 50ms);
}

TEST(TimerTest, SecondSetIntervalReplacesTheFirstTask) {
    RunCounter first;
    RunCounter second;
    std::atomic<bool> secondStarted{false};
    std::atomic<int> firstRunsWhileSecondRunning{0};
    Timer timer;
    timer.setInterval(
        [&] {
            if (secondStarted) {
                ++firstRunsWhileSecondRunning;
            }
            first.run();
        },
        10, "first");
    ASSERT_TRUE(first.waitFor(2));
    timer.setInterval(
        [&] {
            secondStarted = true;
            second.run();
        },
        10, "second");
    // Read once setInterval has returned, when the old task must be finished. Five runs of the
    // second task then give a first task that was still alive time to raise its count.
    const int firstRuns = first.runs();
    ASSERT_TRUE(second.waitFor(5));
    timer.stop();
    EXPECT_EQ(first.runs(), firstRuns);
    EXPECT_EQ(firstRunsWhileSecondRunning.load(), 0);
}

TEST(TimerTest, StopWaitsForTheRunningTaskAndRunsItNoMore) {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool release = false;
    std::atomic<bool> taskReturned{false};
    std::atomic<int> runs{0};
    Timer timer;
    timer.setInterval(
        [&] {
            ++runs;
            std::unique_lock<std::mutex> lock(mutex);
            started = true;
            changed.notify_all();
            // The wait gives up the mutex while it blocks, so the test can take it to see
            // `started` and later to set `release`.
            changed.wait(lock, [&] { return release; });
            taskReturned = true;
        },
        10, "blocking");
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return started; }));
    }
    // 0 means that the stopper thread has not stored its id yet.
    std::atomic<pid_t> stopperId{0};
    std::atomic<bool> stopReturned{false};
    std::atomic<bool> taskReturnedAtStopReturn{false};
    std::thread stopper([&] {
        stopperId = tandrel::test::currentThreadId();
        timer.stop();
        // Copied the moment stop returns. Looking at taskReturned after the join would prove less,
        // as the task could have finished in between.
        taskReturnedAtStopReturn = taskReturned.load();
        stopReturned = true;
    });
    // The task is let go only once stop is under way: blocked inside it, or (were it not to wait) done.
    EXPECT_TRUE(tandrel::test::waitUntil([&] {
        return stopReturned || (stopperId != 0 && tandrel::test::threadIsBlockedInFutex(stopperId));
    }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    changed.notify_all();
    stopper.join();
    EXPECT_TRUE(taskReturnedAtStopReturn.load()) << "stop returned while the task was still running";
    // The task was held while a stop was pending, so a second run would mean that stop let the
    // interval go on.
    EXPECT_EQ(runs.load(), 1);
}

TEST(TimerTest, TimeoutRunsOnceAfterTheDelay) {
    RunCounter counter;
    Timer timer;
    const auto start = Clock::now();
    timer.setTimeout([&] { counter.run(); }, 50, "once");
    ASSERT_TRUE(counter.waitFor(1));
    EXPECT_GE(Clock::now() - start, 50ms);
    timer.stop();
    // Read after stop, so no later run can change the count any more.
    EXPECT_EQ(counter.runs(), 1);
}

TEST(TimerTest, TimeoutStoppedBeforeItsDeadlineNeverRuns) {
    RunCounter counter;
    Timer timer;
    // The deadline is 10 s away and the bound below is 5 s, so a stop that slept until the
    // deadline would fail.
    timer.setTimeout([&] { counter.run(); }, 10'000, "late");
    const auto start = Clock::now();
    timer.stop();
    // The stop wakes the waiting thread instead of letting it sleep to the deadline.
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_EQ(counter.runs(), 0);
}

struct NameCase {
    const char* name;
    bool useSetTimeout;
    const char* expectedLog;
};

// The quotes keep the row with the empty name visible in the output.
void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class TimerNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(TimerNameTest, NamesTheThreadAndTagsTheLogLine) {
    const NameCase& c = GetParam();
    test::LogCapture log;
    // On Linux a new thread takes over the name of the thread that creates it, so this is the name
    // expected when the timer is given an empty one.
    const std::string creatorName = currentThreadName();
    std::mutex mutex;
    std::string threadName;
    RunCounter counter;
    auto task = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            threadName = currentThreadName();
        }
        // Counted only after the name is stored, so waitFor(1) guarantees that there is a name to
        // compare.
        counter.run();
    };
    Timer timer;
    if (c.useSetTimeout) {
        timer.setTimeout(task, 1, c.name);
    } else {
        timer.setInterval(task, 1, c.name);
    }
    ASSERT_TRUE(counter.waitFor(1));
    // Stop comes before the mutex is taken: the interval task locks the same mutex, and a stop
    // that waits for it while the test holds the lock would never return.
    timer.stop();
    std::lock_guard<std::mutex> lock(mutex);
    // "a_very_long_timer_name" is cut to "a_very_long_tim" as a thread name, while the log line
    // keeps it in full.
    EXPECT_EQ(threadName, std::string(c.name).empty() ? creatorName : std::string(c.name).substr(0, 15));
    ASSERT_EQ(log.count(c.expectedLog), 1);
    // The count says nothing about the level, so the matching line is looked up again to check it.
    for (const test::LogLine& line : log.lines()) {
        if (line.text == c.expectedLog) {
            EXPECT_EQ(line.level, spdlog::level::debug);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TimerNameTest,
                         ::testing::Values(NameCase{"HeartBeat", false,
                                                    "[HeartBeat]: qxrtc::Timer::setInterval"},
                                           NameCase{"volume", true, "[volume]: qxrtc::Timer::setTimeout"},
                                           NameCase{"", false, "[]: qxrtc::Timer::setInterval"},
                                           NameCase{"a_very_long_timer_name", true,
                                                    "[a_very_long_timer_name]: qxrtc::Timer::setTimeout"}));

}  // namespace
}  // namespace qxrtc
