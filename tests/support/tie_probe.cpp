// The middle process of the support tests: starts `sleep 300` the way the tests start their children
// (ChildProcess or startTiedToTest), waits until it runs, prints its process id and ends without
// stopping it.
#include <unistd.h>

#include <QProcess>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "child_process.h"
#include "qt_child_process.h"
#include "wait.h"

namespace {

// Once the program runs, its parent-death signal is set (setpriv sets it before it executes sleep).
bool runsSleep(pid_t pid) {
    return tandrel::test::waitUntil([&] {
        std::string name;
        std::ifstream(std::string("/proc/") + std::to_string(pid) + "/comm") >> name;
        return name == "sleep";
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    // Neither is ever destroyed: the probe ends without stopping its child, so only the parent-death
    // signal can end the sleep.
    pid_t pid = -1;
    if (std::strcmp(argv[1], "child_process") == 0) {
        pid = (new tandrel::test::ChildProcess({"sleep", "300"}))->pid();
    } else {
        auto* child = new QProcess;
        tandrel::test::startTiedToTest(*child, "sleep", {"300"});
        pid = child->waitForStarted() ? static_cast<pid_t>(child->processId()) : -1;
    }
    if (pid <= 0 || !runsSleep(pid)) {
        ::_exit(1);
    }
    std::cout << pid << std::endl;
    ::_exit(0);
}
