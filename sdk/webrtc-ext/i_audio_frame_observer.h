// The frame hook of the SDK's audio processing module: what the module hands to one attached observer
// for every 10 ms frame it processes. Recorded frames arrive after processing and before encoding, on the
// audio device module's capture thread; frames about to be played arrive before the echo canceller's
// analysis, on its render thread. The samples are the module's own buffer: what the observer writes is
// what is sent (capture) or played and taken as the echo reference (render).
#pragma once

#include <cstdint>

namespace webrtc {

// One frame as the hook passes it; valid for the duration of the call only.
struct ApmFrameInfo {
    int32_t samplesPerChannel;  // samples per channel (10 ms)
    int32_t channels;           // channel count
    int32_t sampleRate;         // Hz
    int16_t* data;              // samplesPerChannel x channels interleaved samples, writable
};

class IAudioFrameObserver {
public:
    // Capture thread, after processing. The result is not used.
    virtual bool OnCaptureFrame(ApmFrameInfo* frame) = 0;
    // Render thread, before the echo canceller's analysis. The result is not used.
    virtual bool OnRenderFrame(ApmFrameInfo* frame) = 0;
    virtual ~IAudioFrameObserver() = default;
};

}  // namespace webrtc
