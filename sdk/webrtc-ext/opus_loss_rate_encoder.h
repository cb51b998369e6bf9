// An Opus encoder whose expected packet-loss rate can be pinned, for a fixed in-band FEC redundancy
// whatever loss the receiver reports. WebRTC's own Opus encoder does all the work; after every call that
// lets it hand its receiver-driven loss estimate to the Opus instance (creation, the switches that
// re-create the instance, loss, bandwidth, RTT and overhead reports) the pinned rate is handed to the
// instance again. The estimate itself is still kept by WebRTC's encoder as before. Without a pinned rate
// it behaves exactly as WebRTC's encoder. Like every AudioEncoder it is used by one thread at a time (the
// send channel's encoder queue, under the audio coding module's lock).
#pragma once

#include <absl/types/optional.h>
#include <api/audio_codecs/audio_encoder.h>
#include <modules/audio_coding/codecs/opus/audio_encoder_opus.h>

#include <memory>
#include <string>

namespace qxrtc {

class OpusLossRateEncoder final : public webrtc::AudioEncoder {
public:
    // pinnedLossPercent: the loss rate (0 to 100) Opus always works with, or nullopt for WebRTC's estimate.
    OpusLossRateEncoder(std::unique_ptr<webrtc::AudioEncoderOpusImpl> inner,
                        absl::optional<int> pinnedLossPercent);
    ~OpusLossRateEncoder() override;
    OpusLossRateEncoder(const OpusLossRateEncoder&) = delete;
    OpusLossRateEncoder& operator=(const OpusLossRateEncoder&) = delete;

    // The expected packet loss the Opus instance works with now, in percent, read back from Opus.
    int opusPacketLossPercent() const;
    // WebRTC's encoder inside, for its own loss estimate (packet_loss_rate()).
    const webrtc::AudioEncoderOpusImpl& inner() const { return *m_inner; }

    int SampleRateHz() const override;
    size_t NumChannels() const override;
    int RtpTimestampRateHz() const override;
    size_t Num10MsFramesInNextPacket() const override;
    size_t Max10MsFramesInAPacket() const override;
    int GetTargetBitrate() const override;
    void Reset() override;
    bool SetFec(bool enable) override;
    bool SetDtx(bool enable) override;
    bool GetDtx() const override;
    bool SetApplication(Application application) override;
    void SetMaxPlaybackRate(int frequencyHz) override;
    bool EnableAudioNetworkAdaptor(const std::string& configString, webrtc::RtcEventLog* eventLog) override;
    void DisableAudioNetworkAdaptor() override;
    void OnReceivedUplinkPacketLossFraction(float uplinkPacketLossFraction) override;
    void OnReceivedTargetAudioBitrate(int targetBps) override;
    void OnReceivedUplinkBandwidth(int targetAudioBitrateBps, absl::optional<int64_t> bwePeriodMs) override;
    void OnReceivedUplinkAllocation(webrtc::BitrateAllocationUpdate update) override;
    void OnReceivedRtt(int rttMs) override;
    void OnReceivedOverhead(size_t overheadBytesPerPacket) override;
    void SetReceiverFrameLengthRange(int minFrameLengthMs, int maxFrameLengthMs) override;
    webrtc::ANAStats GetANAStats() const override;
    absl::optional<std::pair<webrtc::TimeDelta, webrtc::TimeDelta>> GetFrameLengthRange() const override;

protected:
    EncodedInfo EncodeImpl(uint32_t rtpTimestamp, rtc::ArrayView<const int16_t> audio,
                           rtc::Buffer* encoded) override;

private:
    // Hands the pinned rate to the current Opus instance (nothing without one).
    void pinLossRate();

    const std::unique_ptr<webrtc::AudioEncoderOpusImpl> m_inner;
    const absl::optional<int> m_pinnedLossPercent;
};

}  // namespace qxrtc
