// The application's event handler in the integration tests: records every event of the engine with its
// arguments, in order, and lets the test thread wait for one. Events arrive on the engine's threads;
// one mutex guards the record and is never held while anything else is called.
#pragma once

#include <qxrtc/qxrtc.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qxrtc::test {

struct EngineEvent {
    std::string name;  // the callback, e.g. "onUserJoined"
    int64_t code = 0;  // the uid of join and user events; the code of errors, warnings, push errors
    std::string text;  // the message of onError and onWarning
    std::chrono::steady_clock::time_point at;  // when it arrived
};

class EventRecorder final : public IRtcEngineEventHandler {
public:
    void onWarning(int warn, const char* message) override { add("onWarning", warn, message); }
    void onError(int error, const char* message) override { add("onError", error, message); }
    void onJoinChannelSuccess(uint64_t uid, uint64_t) override {
        add("onJoinChannelSuccess", static_cast<int64_t>(uid), "");
    }
    void onLeaveChannel() override { add("onLeaveChannel", 0, ""); }
    void onUserJoined(uint64_t uid, uint64_t) override { add("onUserJoined", static_cast<int64_t>(uid), ""); }
    void onUserOffline(uint64_t uid, int) override { add("onUserOffline", static_cast<int64_t>(uid), ""); }
    void onConnectionLost() override { add("onConnectionLost", 0, ""); }
    void onRPSAddSuccess() override { add("onRPSAddSuccess", 0, ""); }
    void onRPSRemoveSuccess() override { add("onRPSRemoveSuccess", 0, ""); }
    void onRPSError(int code) override { add("onRPSError", code, ""); }

    std::vector<EngineEvent> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    int count(const std::string& name) const {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const EngineEvent& event : m_events) {
            n += event.name == name ? 1 : 0;
        }
        return n;
    }

    // The nth (from 0) `name` event, once it arrived.
    std::optional<EngineEvent> waitFor(const std::string& name, int nth = 0,
                                       std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
        std::unique_lock lock(m_mutex);
        std::optional<EngineEvent> found;
        m_changed.wait_for(lock, limit, [&] {
            int seen = 0;
            for (const EngineEvent& event : m_events) {
                if (event.name == name && seen++ == nth) {
                    found = event;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

private:
    void add(const char* name, int64_t code, const char* text) {
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back({name, code, text != nullptr ? text : "", std::chrono::steady_clock::now()});
        }
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<EngineEvent> m_events;
};

}  // namespace qxrtc::test
