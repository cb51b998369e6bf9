// The speaker of the file audio device (QXRTC_AUDIO=file): WebRTC's test audio device module has no
// speaker mute of its own (its switch does nothing), so this renderer stands between the module and
// the WAV writer and hands on silence while muted. The module owns it and calls Render on its audio
// thread; the mute is set from the RTC thread.
#pragma once

#include <modules/audio_device/include/test_audio_device.h>

#include <atomic>
#include <memory>
#include <vector>

namespace qxrtc {

class FileSpeakerRenderer final : public webrtc::TestAudioDeviceModule::Renderer {
public:
    explicit FileSpeakerRenderer(std::unique_ptr<webrtc::TestAudioDeviceModule::Renderer> inner);

    int SamplingFrequency() const override { return m_inner->SamplingFrequency(); }
    int NumChannels() const override { return m_inner->NumChannels(); }
    // The module's audio thread.
    bool Render(rtc::ArrayView<const int16_t> data) override;
    // Any thread.
    void setMuted(bool muted) { m_muted.store(muted); }

private:
    std::unique_ptr<webrtc::TestAudioDeviceModule::Renderer> m_inner;
    std::atomic<bool> m_muted{false};
    std::vector<int16_t> m_silence;  // audio thread only
};

}  // namespace qxrtc
