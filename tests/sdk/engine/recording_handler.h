// An application event handler for tests: records every event with its arguments, in order, and lets
// the test thread wait for one. Events arrive on the engine's threads; one mutex guards the record.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "qxrtc/qxrtc.h"

namespace qxrtc::test {

struct RecordedEvent {
    std::string name;  // the callback's name, e.g. "onError"
    int64_t code = 0;  // error, warning or push code; the uid for the user and join events
    std::string text;  // the callback's text, if any
};

class RecordingHandler : public IRtcEngineEventHandler {
public:
    void onWarning(int warn, const char* message) override { add({"onWarning", warn, message}); }
    void onError(int error, const char* message) override { add({"onError", error, message}); }
    void onJoinChannelSuccess(uint64_t uid, uint64_t /*elapsedMs*/) override {
        add({"onJoinChannelSuccess", static_cast<int64_t>(uid), ""});
    }
    void onLeaveChannel() override { add({"onLeaveChannel", 0, ""}); }
    void onUserJoined(uint64_t uid, uint64_t /*elapsedMs*/) override {
        add({"onUserJoined", static_cast<int64_t>(uid), ""});
    }
    void onUserOffline(uint64_t uid, int reason) override {
        add({"onUserOffline", static_cast<int64_t>(uid), std::to_string(reason)});
    }
    void onConnectionLost() override { add({"onConnectionLost", 0, ""}); }
    void onRPSAddSuccess() override { add({"onRPSAddSuccess", 0, ""}); }
    void onRPSRemoveSuccess() override { add({"onRPSRemoveSuccess", 0, ""}); }
    void onRPSError(int code) override { add({"onRPSError", code, ""}); }

    std::vector<RecordedEvent> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    int count(const std::string& name) const {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const RecordedEvent& event : m_events) {
            n += event.name == name ? 1 : 0;
        }
        return n;
    }

    // Waits until `name` was raised at least `times` times.
    bool waitFor(const std::string& name, int times = 1,
                 std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] {
            int n = 0;
            for (const RecordedEvent& event : m_events) {
                n += event.name == name ? 1 : 0;
            }
            return n >= times;
        });
    }

private:
    void add(RecordedEvent event) {
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back(std::move(event));
        }
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<RecordedEvent> m_events;
};

}  // namespace qxrtc::test
