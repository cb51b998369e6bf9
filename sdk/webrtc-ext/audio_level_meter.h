// Level of the audio passing a point, on the scale of RFC 6464: 0 is the loudest (0 dBov, a full-scale
// square wave) and 127 silence; the level is -dBov of the RMS of one 10 ms frame. Used on the processed
// capture frames (the level this user sends) and as a sink on each received track (the level received
// from a remote user). One audio thread writes, any thread reads; both sides are lock-free atomics.
#pragma once

#include <api/media_stream_interface.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qxrtc {

class AudioLevelMeter final : public webrtc::AudioTrackSinkInterface {
public:
    static constexpr int kSilence = 127;
    // A level older than this counts as no audio: frames come every 10 ms while audio flows.
    static constexpr int64_t kStaleAfterMs = 200;

    AudioLevelMeter() = default;
    ~AudioLevelMeter() override = default;
    AudioLevelMeter(const AudioLevelMeter&) = delete;
    AudioLevelMeter& operator=(const AudioLevelMeter&) = delete;

    // The level of interleaved 16-bit samples (127 for none).
    static int levelOf(const int16_t* samples, size_t count);

    // Audio thread: takes the level of one frame seen at nowMs (rtc::TimeMillis clock).
    void process(const int16_t* samples, size_t samplesPerChannel, size_t channels, int64_t nowMs);

    // Any thread: the last frame's level, or 127 when no frame came within kStaleAfterMs of nowMs.
    int level(int64_t nowMs) const;
    int level() const;

    // AudioTrackSinkInterface, the received track's audio thread. Frames other than 16-bit are ignored.
    using webrtc::AudioTrackSinkInterface::OnData;
    void OnData(const void* audioData, int bitsPerSample, int sampleRate, size_t channels,
                size_t samplesPerChannel) override;

private:
    std::atomic<int> m_level{kSilence};
    std::atomic<int64_t> m_lastFrameMs{INT64_MIN};
};

}  // namespace qxrtc
