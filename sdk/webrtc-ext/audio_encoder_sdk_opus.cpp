// Parsing of the loss-rate parameters and creation of the pinned Opus encoder. The pinned rate follows
// the rule of WebRTC's encoder for its own estimate: a fraction clamped to 0..1, handed over as
// fraction x 100 + 0.5, truncated.
#include "sdk/webrtc-ext/audio_encoder_sdk_opus.h"

#include <api/audio_codecs/opus/audio_encoder_opus.h>
#include <modules/audio_coding/codecs/opus/audio_encoder_opus.h>
#include <rtc_base/logging.h>
#include <rtc_base/string_to_number.h>

#include <algorithm>

#include "sdk/webrtc-ext/opus_loss_rate_encoder.h"

namespace qxrtc {

namespace {

constexpr int kDefaultInbandFecLossRate = 50;

const std::string* parameter(const webrtc::SdpAudioFormat& format, const char* name) {
    const auto it = format.parameters.find(name);
    return it != format.parameters.end() ? &it->second : nullptr;
}

}  // namespace

int SdkOpusConfig::pinnedLossPercent() const {
    const float fraction = std::clamp(static_cast<float>(inbandFecLossRate) / 100.0f, 0.0f, 1.0f);
    return static_cast<int>(fraction * 100 + 0.5);
}

absl::optional<SdkOpusConfig> AudioEncoderSdkOpus::SdpToConfig(const webrtc::SdpAudioFormat& format) {
    absl::optional<webrtc::AudioEncoderOpusConfig> opus = webrtc::AudioEncoderOpus::SdpToConfig(format);
    if (!opus) {
        return absl::nullopt;
    }
    SdkOpusConfig config;
    config.opus = *opus;
    const std::string* self = parameter(format, "setlossrateself");
    config.setLossRateSelf = self != nullptr && *self == "1";
    if (const std::string* rate = parameter(format, "inbandfeclossrate")) {
        if (const absl::optional<int> value = rtc::StringToNumber<int>(*rate)) {
            config.inbandFecLossRate = *value;
            if (*value < 0 || *value > 100) {
                RTC_LOG(LS_WARNING) << "invalid inbandfeclossrate: " << *value;
                config.inbandFecLossRate = kDefaultInbandFecLossRate;
            }
        }
    }
    return config;
}

void AudioEncoderSdkOpus::AppendSupportedEncoders(std::vector<webrtc::AudioCodecSpec>* codecs) {
    webrtc::AudioEncoderOpus::AppendSupportedEncoders(codecs);
}

webrtc::AudioCodecInfo AudioEncoderSdkOpus::QueryAudioEncoder(const SdkOpusConfig& config) {
    return webrtc::AudioEncoderOpus::QueryAudioEncoder(config.opus);
}

std::unique_ptr<webrtc::AudioEncoder> AudioEncoderSdkOpus::MakeAudioEncoder(
    const SdkOpusConfig& config, int payloadType, absl::optional<webrtc::AudioCodecPairId> /*codecPairId*/,
    const webrtc::FieldTrialsView* /*fieldTrials*/) {
    if (!config.opus.IsOk()) {
        return nullptr;
    }
    absl::optional<int> pinned;
    if (config.setLossRateSelf) {
        pinned = config.pinnedLossPercent();
    }
    return std::make_unique<OpusLossRateEncoder>(
        std::make_unique<webrtc::AudioEncoderOpusImpl>(config.opus, payloadType), pinned);
}

}  // namespace qxrtc
