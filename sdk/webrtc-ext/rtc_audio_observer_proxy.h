// The frame relay between the audio processing module's hook and the application: each hooked frame is
// described as the public RtcAudioFrame (over the module's own samples) and handed to the observer the
// application registered with the engine, looked up at every frame so that registering, replacing or
// clearing it takes effect at the next frame. Runs on the audio capture and render threads; it allocates
// nothing, copies no samples and takes no lock.
//
// A frame handed out before a change may still be inside the old observer: waitForFramesInProgress
// lets the engine return from a detach only once that frame is done, so the application may free the
// observer it took back. Each direction has one thread, and a call counter of its own that is odd while
// a frame is inside the observer; the waiter only waits for the call it saw running to end, never for a
// quiet moment, so a busy audio thread cannot starve it.
#pragma once

#include <qxrtc/qxrtc.h>

#include <atomic>
#include <cstdint>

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

    // Any thread, after the lookup's answer changed: returns once no frame that may have looked up the
    // old observer is still inside it. Called from inside an observer (an audio thread), it returns at
    // once: that frame cannot end while it waits.
    void waitForFramesInProgress() const;

private:
    static void waitForCallToEnd(const std::atomic<std::uint64_t>& calls);

    const ObserverLookup m_lookup;
    std::atomic<std::uint64_t> m_captureCalls{0};  // odd while a captured frame is inside the observer
    std::atomic<std::uint64_t> m_renderCalls{0};   // odd while a played frame is inside the observer
};

}  // namespace qxrtc
