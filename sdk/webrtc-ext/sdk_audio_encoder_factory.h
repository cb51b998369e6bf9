// The audio encoder factory of the SDK's peer-connection factory: WebRTC's built-in codecs (Opus, iSAC,
// G.722, iLBC, G.711), with Opus made by the SDK's own entry so that the loss-rate parameters of the
// negotiated format take effect. Thread-safe, as every WebRTC encoder factory.
#pragma once

#include <api/audio_codecs/audio_encoder_factory.h>
#include <api/scoped_refptr.h>

namespace qxrtc {

rtc::scoped_refptr<webrtc::AudioEncoderFactory> CreateSdkAudioEncoderFactory();

}  // namespace qxrtc
