// An application event handler for the audio tests: keeps every volume indication (the entries copied,
// since the engine's array is valid only during the call) and, through a forwarding handler, every
// other event. Indications arrive on the engine's volume timer thread; one mutex guards the record and
// is never held while anything else is called.
#pragma once

#include <qxrtc/qxrtc.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace qxrtc::test {

struct VolumeReport {
    std::vector<SpeakerVolume> speakers;
    std::chrono::steady_clock::time_point at;
};

class VolumeRecorder : public IRtcEngineEventHandler {
public:
    explicit VolumeRecorder(IRtcEngineEventHandler* forward = nullptr) : m_forward(forward) {}

    void onAudioVolumeIndication(const SpeakerVolume* speakers, uint32_t count) override {
        {
            std::lock_guard lock(m_mutex);
            m_reports.push_back(
                {std::vector<SpeakerVolume>(speakers, speakers + count), std::chrono::steady_clock::now()});
        }
        m_changed.notify_all();
    }
    void onWarning(int warn, const char* message) override {
        forward([&](auto& h) { h.onWarning(warn, message); });
    }
    void onError(int error, const char* message) override {
        forward([&](auto& h) { h.onError(error, message); });
    }
    void onJoinChannelSuccess(uint64_t uid, uint64_t ms) override {
        forward([&](auto& h) { h.onJoinChannelSuccess(uid, ms); });
    }
    void onLeaveChannel() override {
        forward([&](auto& h) { h.onLeaveChannel(); });
    }
    void onUserJoined(uint64_t uid, uint64_t ms) override {
        forward([&](auto& h) { h.onUserJoined(uid, ms); });
    }
    void onUserOffline(uint64_t uid, int reason) override {
        forward([&](auto& h) { h.onUserOffline(uid, reason); });
    }
    void onConnectionLost() override {
        forward([&](auto& h) { h.onConnectionLost(); });
    }

    size_t count() const {
        std::lock_guard lock(m_mutex);
        return m_reports.size();
    }
    std::vector<VolumeReport> reports() const {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }
    // The first report, numbered from 0, at index `from` or later that `match` accepts.
    std::optional<VolumeReport> waitFor(size_t from, const std::function<bool(const VolumeReport&)>& match,
                                        std::chrono::milliseconds limit) const {
        std::unique_lock lock(m_mutex);
        std::optional<VolumeReport> found;
        m_changed.wait_for(lock, limit, [&] {
            for (size_t i = from; i < m_reports.size(); ++i) {
                if (match(m_reports[i])) {
                    found = m_reports[i];
                    return true;
                }
            }
            return false;
        });
        return found;
    }

private:
    void forward(const std::function<void(IRtcEngineEventHandler&)>& call) {
        if (m_forward != nullptr) {
            call(*m_forward);
        }
    }

    IRtcEngineEventHandler* const m_forward;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<VolumeReport> m_reports;
};

// The volume an indication gives `uid`, if it lists it.
inline std::optional<int> volumeOf(const VolumeReport& report, uint64_t uid) {
    for (const SpeakerVolume& speaker : report.speakers) {
        if (speaker.uid == uid) {
            return speaker.volume;
        }
    }
    return std::nullopt;
}

}  // namespace qxrtc::test
