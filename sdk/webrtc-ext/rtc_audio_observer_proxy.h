// The frame relay between the audio processing module's hook and the application: each hooked frame is
// described as the public RtcAudioFrame (over the module's own samples) and handed to the observer the
// application registered with the engine, looked up at every frame so that registering, replacing or
// clearing it takes effect at the next frame. Runs on the audio capture and render threads; it allocates
// nothing, copies no samples and takes no lock.
#pragma once

#include <qxrtc/qxrtc.h>

#include "sdk/webrtc-ext/i_audio_frame_observer.h"

namespace qxrtc {

class RtcAudioObserverProxy final : public webrtc::IAudioFrameObserver {
public:
    // Returns the application's observer, or null for none; called on the audio threads, so it must be
    // lock-free (the engine reads its atomic observer pointer).
    using ObserverLookup = qxrtc::IAudioFrameObserver* (*)();

    explicit RtcAudioObserverProxy(ObserverLookup lookup);
    RtcAudioObserverProxy(const RtcAudioObserverProxy&) = delete;
    RtcAudioObserverProxy& operator=(const RtcAudioObserverProxy&) = delete;

    // Capture thread: onRecordAudioFrame. Always true.
    bool OnCaptureFrame(webrtc::ApmFrameInfo* frame) override;
    // Render thread: onPlaybackAudioFrame. Always true.
    bool OnRenderFrame(webrtc::ApmFrameInfo* frame) override;
    ~RtcAudioObserverProxy() override;

private:
    const ObserverLookup m_lookup;
};

}  // namespace qxrtc
