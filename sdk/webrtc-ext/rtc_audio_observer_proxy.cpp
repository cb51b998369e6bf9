// Frame relay to the application's observer. The observer's result is ignored: a frame always goes on,
// with whatever the observer wrote into it.
#include "sdk/webrtc-ext/rtc_audio_observer_proxy.h"

namespace qxrtc {

namespace {

RtcAudioFrame translate(const webrtc::ApmFrameInfo& frame) {
    return RtcAudioFrame{frame.samplesPerChannel, static_cast<int32_t>(sizeof(int16_t)), frame.channels,
                         frame.sampleRate, frame.data};
}

}  // namespace

RtcAudioObserverProxy::RtcAudioObserverProxy(ObserverLookup lookup) : m_lookup(lookup) {}

RtcAudioObserverProxy::~RtcAudioObserverProxy() = default;

bool RtcAudioObserverProxy::OnCaptureFrame(webrtc::ApmFrameInfo* frame) {
    if (qxrtc::IAudioFrameObserver* observer = m_lookup()) {
        RtcAudioFrame audio = translate(*frame);
        observer->onRecordAudioFrame(audio);
    }
    return true;
}

bool RtcAudioObserverProxy::OnRenderFrame(webrtc::ApmFrameInfo* frame) {
    if (qxrtc::IAudioFrameObserver* observer = m_lookup()) {
        RtcAudioFrame audio = translate(*frame);
        observer->onPlaybackAudioFrame(audio);
    }
    return true;
}

}  // namespace qxrtc
