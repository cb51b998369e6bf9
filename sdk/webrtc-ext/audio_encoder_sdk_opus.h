// The Opus entry of the SDK's audio encoder factory: WebRTC's Opus configuration from the negotiated
// format, plus two format parameters of our own that pin the loss rate Opus expects, so that in-band FEC
// runs at a fixed redundancy ("setlossrateself=1;inbandfeclossrate=50" in the publisher's answer). The
// encoders it makes are OpusLossRateEncoder. Called by the factory on WebRTC's worker thread.
#pragma once

#include <absl/types/optional.h>
#include <api/audio_codecs/audio_codec_pair_id.h>
#include <api/audio_codecs/audio_encoder.h>
#include <api/audio_codecs/audio_format.h>
#include <api/audio_codecs/opus/audio_encoder_opus_config.h>
#include <api/field_trials_view.h>

#include <memory>
#include <vector>

namespace qxrtc {

struct SdkOpusConfig {
    webrtc::AudioEncoderOpusConfig opus;  // WebRTC's own fields and parsing
    bool setLossRateSelf = false;         // "setlossrateself" is exactly "1"
    int inbandFecLossRate = 50;           // "inbandfeclossrate", percent, 0 to 100

    // The loss rate handed to Opus when setLossRateSelf is set, in percent.
    int pinnedLossPercent() const;
};

// Template argument of webrtc::CreateAudioEncoderFactory.
struct AudioEncoderSdkOpus {
    using Config = SdkOpusConfig;

    // Only "opus" at 48000 Hz with 2 channels, as WebRTC's Opus entry. Logs "invalid inbandfeclossrate: "
    // (warning) for an integer outside 0 to 100, which then counts as 50.
    static absl::optional<SdkOpusConfig> SdpToConfig(const webrtc::SdpAudioFormat& format);
    static void AppendSupportedEncoders(std::vector<webrtc::AudioCodecSpec>* codecs);
    static webrtc::AudioCodecInfo QueryAudioEncoder(const SdkOpusConfig& config);
    static std::unique_ptr<webrtc::AudioEncoder> MakeAudioEncoder(
        const SdkOpusConfig& config, int payloadType,
        absl::optional<webrtc::AudioCodecPairId> codecPairId = absl::nullopt,
        const webrtc::FieldTrialsView* fieldTrials = nullptr);
};

}  // namespace qxrtc
