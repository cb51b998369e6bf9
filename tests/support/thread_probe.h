// What the kernel says of this process's threads (/proc/self/task): their names, and whether one is
// blocked on a lock. Lets a test wait for a thread to be inside a blocking call instead of guessing
// with a sleep. Any thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace tandrel::test {

pid_t currentThreadId();

// True while the thread waits in futex(2), the call under every mutex and condition variable.
bool threadIsBlockedInFutex(pid_t threadId);

// Names of this process's threads, sorted.
std::vector<std::string> threadNames();

// Waits until the names are `expected`: a joined thread can stay listed for a moment after its join.
bool waitForThreadNames(const std::vector<std::string>& expected,
                        std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace tandrel::test
