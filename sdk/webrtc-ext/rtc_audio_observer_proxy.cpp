// Frame relay to the application's observer. The observer's result is ignored: a frame always goes on,
// with whatever the observer wrote into it.
#include "sdk/webrtc-ext/rtc_audio_observer_proxy.h"

#include <chrono>
#include <thread>

namespace qxrtc {

namespace {

// Set while this thread is inside an observer through a proxy.
thread_local bool t_inObserver = false;

// Marks one frame's stay in the observer: the counter is odd from before the lookup until the observer
// returned.
class ObserverCall {
public:
    explicit ObserverCall(std::atomic<std::uint64_t>& calls) : m_calls(calls) {
        m_calls.fetch_add(1);
        t_inObserver = true;
    }
    ~ObserverCall() {
        t_inObserver = false;
        m_calls.fetch_add(1);
    }
    ObserverCall(const ObserverCall&) = delete;
    ObserverCall& operator=(const ObserverCall&) = delete;

private:
    std::atomic<std::uint64_t>& m_calls;
};

RtcAudioFrame translate(const webrtc::ApmFrameInfo& frame) {
    return RtcAudioFrame{frame.samplesPerChannel, static_cast<int32_t>(sizeof(int16_t)), frame.channels,
                         frame.sampleRate, frame.data};
}

}  // namespace

RtcAudioObserverProxy::RtcAudioObserverProxy(ObserverLookup lookup) : m_lookup(lookup) {}

RtcAudioObserverProxy::~RtcAudioObserverProxy() = default;

bool RtcAudioObserverProxy::OnCaptureFrame(webrtc::ApmFrameInfo* frame) {
    const ObserverCall call(m_captureCalls);
    if (qxrtc::IAudioFrameObserver* observer = m_lookup()) {
        RtcAudioFrame audio = translate(*frame);
        observer->onRecordAudioFrame(audio);
    }
    return true;
}

bool RtcAudioObserverProxy::OnRenderFrame(webrtc::ApmFrameInfo* frame) {
    const ObserverCall call(m_renderCalls);
    if (qxrtc::IAudioFrameObserver* observer = m_lookup()) {
        RtcAudioFrame audio = translate(*frame);
        observer->onPlaybackAudioFrame(audio);
    }
    return true;
}

void RtcAudioObserverProxy::waitForFramesInProgress() const {
    if (t_inObserver) {
        return;
    }
    waitForCallToEnd(m_captureCalls);
    waitForCallToEnd(m_renderCalls);
}

void RtcAudioObserverProxy::waitForCallToEnd(const std::atomic<std::uint64_t>& calls) {
    const std::uint64_t seen = calls.load();
    if (seen % 2 == 0) {
        return;
    }
    while (calls.load() == seen) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace qxrtc
