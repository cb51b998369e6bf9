// Waiting for a condition on the thread that runs Qt's event loop: the loop keeps running (timers fire,
// queued signals arrive, deferred deletions happen) until the condition holds or the limit has passed.
// Main thread of a test binary with a QCoreApplication.
#pragma once

#include <chrono>
#include <functional>

#include "wait.h"

namespace tandrel::test {

// True once `done` is true; after `limit`, the last `done`.
bool runEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kDefaultWait);

}  // namespace tandrel::test
