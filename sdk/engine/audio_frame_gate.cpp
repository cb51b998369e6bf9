// The gate's frame handling: the application's observer sees the frames as the module has them; the
// observer's results are ignored, as the relay ignores them.
#include "sdk/engine/audio_frame_gate.h"

#include <algorithm>

#include "sdk/engine/engine_thread_scope.h"

namespace qxrtc {

bool AudioFrameGate::onRecordAudioFrame(RtcAudioFrame& frame) {
    EngineThreadScope scope(EngineThread::kAudio);
    if (IAudioFrameObserver* observer = m_observer.load()) {
        observer->onRecordAudioFrame(frame);
    }
    return true;
}

bool AudioFrameGate::onPlaybackAudioFrame(RtcAudioFrame& frame) {
    EngineThreadScope scope(EngineThread::kAudio);
    if (IAudioFrameObserver* observer = m_observer.load()) {
        observer->onPlaybackAudioFrame(frame);
    }
    if (m_playoutMuted.load()) {
        std::fill_n(frame.data, frame.samplesPerChannel * frame.channelCount, int16_t{0});
    }
    return true;
}

}  // namespace qxrtc
