// An application event handler for tests: records every event with its arguments and the name of the
// thread it arrived on, in order, lets the test thread wait for one, and can run a reaction inside the
// first event of a name, on the engine's thread. One mutex guards the record; it is not held while the
// reaction runs.
#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "qxrtc/qxrtc.h"

namespace qxrtc::test {

struct RecordedEvent {
    std::string name;    // the callback's name, e.g. "onError"
    int64_t code = 0;    // error, warning or push code; the uid for the user and join events
    std::string text;    // the callback's text, if any
    std::string thread;  // name of the thread it arrived on
};

class RecordingHandler : public IRtcEngineEventHandler {
public:
    void onWarning(int warn, const char* message) override { add("onWarning", warn, message); }
    void onError(int error, const char* message) override { add("onError", error, message); }
    void onJoinChannelSuccess(uint64_t uid, uint64_t /*elapsedMs*/) override {
        add("onJoinChannelSuccess", static_cast<int64_t>(uid), "");
    }
    void onLeaveChannel() override { add("onLeaveChannel", 0, ""); }
    void onUserJoined(uint64_t uid, uint64_t /*elapsedMs*/) override {
        add("onUserJoined", static_cast<int64_t>(uid), "");
    }
    void onUserOffline(uint64_t uid, int reason) override {
        add("onUserOffline", static_cast<int64_t>(uid), std::to_string(reason));
    }
    void onConnectionLost() override { add("onConnectionLost", 0, ""); }
    void onRPSAddSuccess() override { add("onRPSAddSuccess", 0, ""); }
    void onRPSRemoveSuccess() override { add("onRPSRemoveSuccess", 0, ""); }
    void onRPSError(int code) override { add("onRPSError", code, ""); }
    void onAudioVolumeIndication(const SpeakerVolume* /*speakers*/, uint32_t count) override {
        add("onAudioVolumeIndication", count, "");
    }

    // Runs `reaction` inside the first `name` event from now on, on the thread that raised it.
    void reactTo(std::string name, std::function<void()> reaction) {
        std::lock_guard lock(m_mutex);
        m_reactionEvent = std::move(name);
        m_reaction = std::move(reaction);
    }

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
    void add(std::string name, int64_t code, std::string text) {
        char thread[16] = {};
        pthread_getname_np(pthread_self(), thread, sizeof(thread));
        RecordedEvent event{std::move(name), code, std::move(text), thread};
        std::function<void()> reaction;
        {
            std::lock_guard lock(m_mutex);
            if (m_reaction && event.name == m_reactionEvent) {
                reaction.swap(m_reaction);
            }
            m_events.push_back(std::move(event));
        }
        m_changed.notify_all();
        if (reaction) {
            reaction();
        }
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<RecordedEvent> m_events;
    std::string m_reactionEvent;
    std::function<void()> m_reaction;
};

}  // namespace qxrtc::test
