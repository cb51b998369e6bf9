// Thread probes over /proc/self/task; a thread that is running or gone reads as not blocked.
#include "thread_probe.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "wait.h"

namespace tandrel::test {

pid_t currentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

bool threadIsBlockedInFutex(pid_t threadId) {
    // The first field is the number of the call the thread is blocked in, or "running".
    std::ifstream syscall("/proc/self/task/" + std::to_string(threadId) + "/syscall");
    long number = -1;
    return static_cast<bool>(syscall >> number) && number == SYS_futex;
}

std::vector<std::string> threadNames() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (std::getline(comm, name)) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool waitForThreadNames(const std::vector<std::string>& expected, std::chrono::milliseconds limit) {
    return waitUntil([&] { return threadNames() == expected; }, limit);
}

}  // namespace tandrel::test
