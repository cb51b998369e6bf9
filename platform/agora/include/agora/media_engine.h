// The other vendor's media engine interface: the raw audio frame observer that sees every recorded
// frame before it is sent.
//
// The observer's callbacks run on the SDK's audio thread ("agora_audio"), every 10 ms while joined.
#pragma once

#include <cstdint>

#include "agora/rtc_engine.h"

namespace agora {
namespace media {

enum AUDIO_FRAME_TYPE {
    FRAME_TYPE_PCM16 = 0,
};

struct AudioFrame {
    AUDIO_FRAME_TYPE type = FRAME_TYPE_PCM16;
    int samples = 0;  // samples per channel
    int bytesPerSample = 2;
    int channels = 1;  // 1 mono, 2 stereo (interleaved)
    int samplesPerSec = 48000;
    void* buffer = nullptr;  // samples * channels signed 16-bit samples
    int64_t renderTimeMs = 0;
    int avsync_type = 0;
};

class IAudioFrameObserver {
public:
    virtual ~IAudioFrameObserver() {}

    // The microphone frame about to be sent; what the observer leaves in it is sent.
    virtual bool onRecordAudioFrame(AudioFrame& audioFrame) = 0;
    virtual bool onPlaybackAudioFrame(AudioFrame& audioFrame) = 0;
    virtual bool onMixedAudioFrame(AudioFrame& audioFrame) = 0;
    virtual bool onPlaybackAudioFrameBeforeMixing(rtc::uid_t uid, AudioFrame& audioFrame) = 0;
};

class IMediaEngine : public rtc::IInterface {
public:
    // Null unregisters; the observer is borrowed until then or until the engine is released.
    virtual int registerAudioFrameObserver(IAudioFrameObserver* observer) = 0;
};

}  // namespace media
}  // namespace agora
