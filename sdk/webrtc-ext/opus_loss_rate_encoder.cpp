// Pinned loss rate over WebRTC's Opus encoder. WebRTC's encoder keeps its Opus instance private and caps
// the loss it hands to Opus at 20 percent, so the pinned rate must go to the instance directly. The
// instance pointer is reached through a pointer to the private member, obtained in an explicit template
// instantiation (where the language does not apply access checks): WebRTC itself stays unchanged. The
// instance is looked up at every use because WebRTC's encoder re-creates it on some switches.
#include "sdk/webrtc-ext/opus_loss_rate_encoder.h"

#include <modules/audio_coding/codecs/opus/opus_interface.h>
#include <opus.h>
#include <opus_multistream.h>
#include <rtc_base/checks.h>

namespace qxrtc {

namespace {

using OpusInstanceMember = OpusEncInst* webrtc::AudioEncoderOpusImpl::*;

struct OpusInstanceTag {
    friend OpusInstanceMember opusInstanceMember(OpusInstanceTag);
};

template <OpusInstanceMember Member>
struct OpusInstanceAccess {
    friend OpusInstanceMember opusInstanceMember(OpusInstanceTag) { return Member; }
};

template struct OpusInstanceAccess<&webrtc::AudioEncoderOpusImpl::inst_>;

OpusEncInst* opusInstance(const webrtc::AudioEncoderOpusImpl& encoder) {
    return encoder.*opusInstanceMember(OpusInstanceTag{});
}

}  // namespace

OpusLossRateEncoder::OpusLossRateEncoder(std::unique_ptr<webrtc::AudioEncoderOpusImpl> inner,
                                         absl::optional<int> pinnedLossPercent)
    : m_inner(std::move(inner)), m_pinnedLossPercent(pinnedLossPercent) {
    RTC_DCHECK(m_inner);
    pinLossRate();
}

OpusLossRateEncoder::~OpusLossRateEncoder() = default;

void OpusLossRateEncoder::pinLossRate() {
    OpusEncInst* instance = opusInstance(*m_inner);
    if (m_pinnedLossPercent && instance != nullptr) {
        const int16_t result = WebRtcOpus_SetPacketLossRate(instance, *m_pinnedLossPercent);
        RTC_DCHECK_EQ(result, 0);
    }
}

int OpusLossRateEncoder::opusPacketLossPercent() const {
    const OpusEncInst* instance = opusInstance(*m_inner);
    opus_int32 percent = -1;
    if (instance == nullptr) {
        return percent;
    }
    if (instance->encoder != nullptr) {
        opus_encoder_ctl(instance->encoder, OPUS_GET_PACKET_LOSS_PERC(&percent));
    } else if (instance->multistream_encoder != nullptr) {
        opus_multistream_encoder_ctl(instance->multistream_encoder, OPUS_GET_PACKET_LOSS_PERC(&percent));
    }
    return percent;
}

int OpusLossRateEncoder::SampleRateHz() const { return m_inner->SampleRateHz(); }

size_t OpusLossRateEncoder::NumChannels() const { return m_inner->NumChannels(); }

int OpusLossRateEncoder::RtpTimestampRateHz() const { return m_inner->RtpTimestampRateHz(); }

size_t OpusLossRateEncoder::Num10MsFramesInNextPacket() const { return m_inner->Num10MsFramesInNextPacket(); }

size_t OpusLossRateEncoder::Max10MsFramesInAPacket() const { return m_inner->Max10MsFramesInAPacket(); }

int OpusLossRateEncoder::GetTargetBitrate() const { return m_inner->GetTargetBitrate(); }

void OpusLossRateEncoder::Reset() {
    m_inner->Reset();
    pinLossRate();
}

bool OpusLossRateEncoder::SetFec(bool enable) {
    const bool result = m_inner->SetFec(enable);
    pinLossRate();
    return result;
}

bool OpusLossRateEncoder::SetDtx(bool enable) {
    const bool result = m_inner->SetDtx(enable);
    pinLossRate();
    return result;
}

bool OpusLossRateEncoder::GetDtx() const { return m_inner->GetDtx(); }

bool OpusLossRateEncoder::SetApplication(Application application) {
    const bool result = m_inner->SetApplication(application);
    pinLossRate();
    return result;
}

void OpusLossRateEncoder::SetMaxPlaybackRate(int frequencyHz) {
    m_inner->SetMaxPlaybackRate(frequencyHz);
    pinLossRate();
}

bool OpusLossRateEncoder::EnableAudioNetworkAdaptor(const std::string& configString,
                                                    webrtc::RtcEventLog* eventLog) {
    const bool result = m_inner->EnableAudioNetworkAdaptor(configString, eventLog);
    pinLossRate();
    return result;
}

void OpusLossRateEncoder::DisableAudioNetworkAdaptor() {
    m_inner->DisableAudioNetworkAdaptor();
    pinLossRate();
}

void OpusLossRateEncoder::OnReceivedUplinkPacketLossFraction(float uplinkPacketLossFraction) {
    m_inner->OnReceivedUplinkPacketLossFraction(uplinkPacketLossFraction);
    pinLossRate();
}

void OpusLossRateEncoder::OnReceivedTargetAudioBitrate(int targetBps) {
    m_inner->OnReceivedTargetAudioBitrate(targetBps);
    pinLossRate();
}

void OpusLossRateEncoder::OnReceivedUplinkBandwidth(int targetAudioBitrateBps,
                                                    absl::optional<int64_t> bwePeriodMs) {
    m_inner->OnReceivedUplinkBandwidth(targetAudioBitrateBps, bwePeriodMs);
    pinLossRate();
}

void OpusLossRateEncoder::OnReceivedUplinkAllocation(webrtc::BitrateAllocationUpdate update) {
    m_inner->OnReceivedUplinkAllocation(update);
    pinLossRate();
}

void OpusLossRateEncoder::OnReceivedRtt(int rttMs) {
    m_inner->OnReceivedRtt(rttMs);
    pinLossRate();
}

void OpusLossRateEncoder::OnReceivedOverhead(size_t overheadBytesPerPacket) {
    m_inner->OnReceivedOverhead(overheadBytesPerPacket);
    pinLossRate();
}

void OpusLossRateEncoder::SetReceiverFrameLengthRange(int minFrameLengthMs, int maxFrameLengthMs) {
    m_inner->SetReceiverFrameLengthRange(minFrameLengthMs, maxFrameLengthMs);
    pinLossRate();
}

webrtc::ANAStats OpusLossRateEncoder::GetANAStats() const { return m_inner->GetANAStats(); }

absl::optional<std::pair<webrtc::TimeDelta, webrtc::TimeDelta>> OpusLossRateEncoder::GetFrameLengthRange()
    const {
    return m_inner->GetFrameLengthRange();
}

webrtc::AudioEncoder::EncodedInfo OpusLossRateEncoder::EncodeImpl(uint32_t rtpTimestamp,
                                                                  rtc::ArrayView<const int16_t> audio,
                                                                  rtc::Buffer* encoded) {
    return m_inner->Encode(rtpTimestamp, audio, encoded);
}

}  // namespace qxrtc
