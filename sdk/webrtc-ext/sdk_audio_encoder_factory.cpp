// Built from the codec templates: the built-in encoder factory of our WebRTC build lacks Opus.
#include "sdk/webrtc-ext/sdk_audio_encoder_factory.h"

#include <api/audio_codecs/audio_encoder_factory_template.h>
#include <api/audio_codecs/g711/audio_encoder_g711.h>
#include <api/audio_codecs/g722/audio_encoder_g722.h>
#include <api/audio_codecs/ilbc/audio_encoder_ilbc.h>
#include <api/audio_codecs/isac/audio_encoder_isac_float.h>

#include "sdk/webrtc-ext/audio_encoder_sdk_opus.h"

namespace qxrtc {

rtc::scoped_refptr<webrtc::AudioEncoderFactory> CreateSdkAudioEncoderFactory() {
    return webrtc::CreateAudioEncoderFactory<AudioEncoderSdkOpus, webrtc::AudioEncoderIsacFloat,
                                             webrtc::AudioEncoderG722, webrtc::AudioEncoderIlbc,
                                             webrtc::AudioEncoderG711>();
}

}  // namespace qxrtc
