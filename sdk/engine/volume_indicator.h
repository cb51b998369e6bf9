// VolumeIndicator turns the audio levels of the engine's connections into the periodic volume indication:
// the RFC 6464 level (0 loudest, 127 silence) of each connection becomes a volume of 0 to 249, smoothed
// against the connection's previous volume, for at most nine connections per run. The engine feeds one
// run at a time from the volume-indication timer's thread while it holds the connection map's lock; the
// smoothing factor and the "all remote muted" switch are set from the application's threads and read by
// the timer thread, so both are atomic. A run allocates nothing.
#pragma once

#include <qxrtc/qxrtc.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace qxrtc {

class VolumeIndicator {
public:
    static constexpr uint32_t kMaxSpeakers = 9;
    static constexpr int kMaxSmooth = 10;

    // The volume of a level: 0 from 86 on (levels above 127 count as 127), else (127 - level) x 2.93 - 123
    // truncated, so 0 gives 249 and 85 gives 0.
    static int levelToVolume(int level);
    // The new stored volume: the sample weighted by `smooth`, the previous volume by 1.
    static uint8_t smoothed(uint8_t previous, int level, int smooth);

    // Any thread. Clamped to 0 ... 10.
    void setSmooth(int smooth);
    int smooth() const { return m_smooth.load(std::memory_order_relaxed); }
    // Any thread. While set, every remote user is reported with volume 0.
    void setMuteAllRemote(bool mute) { m_muteAllRemote.store(mute, std::memory_order_relaxed); }
    bool muteAllRemote() const { return m_muteAllRemote.load(std::memory_order_relaxed); }

    // Timer thread: one run. begin() empties the entries; each add fills the next one while there is
    // room (false once the run is full, and the connection is then not reported). `level` is the
    // connection's current level, or none when it has no sender (own stream) or no received track;
    // `stored` is the connection's smoothed volume, updated when there is a level.
    void begin() { m_count = 0; }
    bool full() const { return m_count >= kMaxSpeakers; }
    bool addOwn(std::atomic<uint8_t>& stored, std::optional<int> level);
    bool addRemote(uint64_t uid, std::atomic<uint8_t>& stored, std::optional<int> level);
    const SpeakerVolume* speakers() const { return m_speakers.data(); }
    uint32_t count() const { return m_count; }

private:
    bool add(uint64_t uid, std::atomic<uint8_t>& stored, std::optional<int> level, bool forceSilent);

    std::atomic<int> m_smooth{0};
    std::atomic<bool> m_muteAllRemote{false};
    std::array<SpeakerVolume, kMaxSpeakers> m_speakers{};
    uint32_t m_count = 0;
};

}  // namespace qxrtc
