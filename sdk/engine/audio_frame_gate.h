// AudioFrameGate is what the engine's frame relay calls: it hands every frame on to the observer the
// application registered and, while all remote streams are muted, silences the frames about to be
// played after the observer saw them. The device module's speaker mute alone is not enough: it only acts
// on a stream that is already playing, and WebRTC's file device has none, so a mute set before playout
// starts, or on that device, would be lost. Silencing the render frame at the processing module's hook
// mutes what is played on any device, and the echo canceller's reference with it.
//
// Threads: set from the application's threads, read on the audio capture and render threads; both
// pointers and the switch are atomic and the audio threads take no lock and allocate nothing.
#pragma once

#include <qxrtc/qxrtc.h>

#include <atomic>

namespace qxrtc {

class AudioFrameGate final : public IAudioFrameObserver {
public:
    void setObserver(IAudioFrameObserver* observer) { m_observer.store(observer); }
    IAudioFrameObserver* observer() const { return m_observer.load(); }
    void setPlayoutMuted(bool muted) { m_playoutMuted.store(muted); }

    // Audio threads: this gate when it has something to do with a frame, else null.
    IAudioFrameObserver* active() {
        return m_observer.load() != nullptr || m_playoutMuted.load() ? this : nullptr;
    }

    // Capture thread.
    bool onRecordAudioFrame(RtcAudioFrame& frame) override;
    // Render thread: the observer first, then the silence of a muted playout.
    bool onPlaybackAudioFrame(RtcAudioFrame& frame) override;

private:
    std::atomic<IAudioFrameObserver*> m_observer{nullptr};  // the application's; not owned
    std::atomic<bool> m_playoutMuted{false};
};

}  // namespace qxrtc
