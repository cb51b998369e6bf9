// Helpers for tests of main-thread Qt objects: one QCoreApplication for the test binary, and a
// wait that runs the event loop (deferred deletions included) until a condition holds.
#pragma once

#include <chrono>
#include <functional>

#include "qt_wait.h"

// Creates the application object on first use.
void EnsureCoreApplication();
// Runs the event loop until `done` returns true or `timeoutMs` pass; returns the last `done`.
inline bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    return tandrel::test::runEventsUntil(done, std::chrono::milliseconds(timeoutMs));
}
