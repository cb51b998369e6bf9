// The file device's speaker with a mute switch.
#include "sdk/engine/file_speaker_renderer.h"

namespace qxrtc {

FileSpeakerRenderer::FileSpeakerRenderer(std::unique_ptr<webrtc::TestAudioDeviceModule::Renderer> inner)
    : m_inner(std::move(inner)) {}

bool FileSpeakerRenderer::Render(rtc::ArrayView<const int16_t> data) {
    if (!m_muted.load()) {
        return m_inner->Render(data);
    }
    m_silence.assign(data.size(), 0);
    return m_inner->Render(m_silence);
}

}  // namespace qxrtc
