// Waiting for a condition in tests: a poll with a deadline, never a blind sleep. Any thread.
#pragma once

#include <chrono>
#include <functional>

namespace tandrel::test {

// Generous enough for a loaded two-core machine running sanitizer builds.
inline constexpr std::chrono::milliseconds kDefaultWait = std::chrono::seconds(10);

// Polls `done` every few milliseconds until it is true (true) or `limit` has passed (false).
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kDefaultWait);

}  // namespace tandrel::test
