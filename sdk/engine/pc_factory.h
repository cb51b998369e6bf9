// The WebRTC peer-connection factory of the engine and what it is made of: the audio device module
// (PulseAudio by default, or WAV files with QXRTC_AUDIO=file), the audio processing module and the local
// microphone track. create() runs on the RTC thread, which becomes the factory's worker and signalling
// thread; the factory makes its own network thread. Everything lives from initialize to release.
#pragma once

#include <api/media_stream_interface.h>
#include <api/peer_connection_interface.h>
#include <api/scoped_refptr.h>
#include <api/task_queue/task_queue_factory.h>
#include <modules/audio_device/include/audio_device.h>

#include <memory>

#include "sdk/webrtc-ext/frame_hook_audio_processing.h"

namespace qxrtc {

class PcFactory {
public:
    // WebRTC's mixer plays only the three loudest streams by default; on a co-host line everyone who
    // speaks at once must be heard. The mixer reserves room for this many, so it is a bound no room
    // reaches, not "unlimited"; its limiter keeps the sum from clipping.
    static constexpr int kMixedStreamsLimit = 256;

    PcFactory();
    ~PcFactory();
    PcFactory(const PcFactory&) = delete;
    PcFactory& operator=(const PcFactory&) = delete;

    // RTC thread. Leaves factory() null when a part cannot be made (the cause is logged).
    void createPcFactory();
    // Any thread, after createPcFactory.
    void createLocalAudioTrack();
    // Any thread but the RTC thread, which must still run; peer connections must be gone.
    void release();

    const rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface>& factory() const { return m_pcFactory; }
    const rtc::scoped_refptr<webrtc::AudioDeviceModule>& adm() const { return m_adm; }
    const rtc::scoped_refptr<FrameHookAudioProcessing>& apm() const { return m_apm; }
    const rtc::scoped_refptr<webrtc::AudioTrackInterface>& localAudioTrack() const {
        return m_localAudioTrack;
    }

private:
    rtc::scoped_refptr<webrtc::AudioDeviceModule> createAudioDeviceModule();

    std::unique_ptr<webrtc::TaskQueueFactory> m_taskQueueFactory;  // outlives the audio device module
    rtc::scoped_refptr<webrtc::AudioDeviceModule> m_adm;
    rtc::scoped_refptr<FrameHookAudioProcessing> m_apm;
    rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> m_pcFactory;
    rtc::scoped_refptr<webrtc::AudioTrackInterface> m_localAudioTrack;
};

}  // namespace qxrtc
