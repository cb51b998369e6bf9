// Frame hook around WebRTC's audio processing module. The order of steps in the hook matters: capture
// frames reach the observer only once the real module has written its output (and only when it accepted
// the frame), render frames reach it before the real module sees them, so that changes are played and are
// the echo canceller's reference too. A render frame the module's 16-bit interface would reject is
// forwarded without a call, and the module reports the error as before.
#include "sdk/webrtc-ext/frame_hook_audio_processing.h"

#include <api/make_ref_counted.h>
#include <rtc_base/time_utils.h>

#include <algorithm>
#include <thread>

namespace qxrtc {

namespace {

bool isNativeRate(int rate) {
    return std::find(std::begin(webrtc::AudioProcessing::kNativeSampleRatesHz),
                     std::end(webrtc::AudioProcessing::kNativeSampleRatesHz),
                     rate) != std::end(webrtc::AudioProcessing::kNativeSampleRatesHz);
}

// What the module's 16-bit interface accepts: one native rate and one layout for input and output.
bool acceptsInt16Frame(const webrtc::StreamConfig& input, const webrtc::StreamConfig& output) {
    return input == output && isNativeRate(input.sample_rate_hz()) && input.num_channels() > 0;
}

webrtc::ApmFrameInfo describe(const webrtc::StreamConfig& config, int16_t* data) {
    return webrtc::ApmFrameInfo{static_cast<int32_t>(config.num_frames()),
                                static_cast<int32_t>(config.num_channels()), config.sample_rate_hz(), data};
}

void waitUntilIdle(const std::atomic<int>& calls) {
    while (calls.load() != 0) {
        std::this_thread::yield();
    }
}

}  // namespace

rtc::scoped_refptr<FrameHookAudioProcessing> FrameHookAudioProcessing::Create() {
    rtc::scoped_refptr<webrtc::AudioProcessing> inner = webrtc::AudioProcessingBuilder().Create();
    if (!inner) {
        return nullptr;
    }
    return rtc::make_ref_counted<FrameHookAudioProcessing>(std::move(inner));
}

FrameHookAudioProcessing::FrameHookAudioProcessing(rtc::scoped_refptr<webrtc::AudioProcessing> inner)
    : m_inner(std::move(inner)) {}

FrameHookAudioProcessing::~FrameHookAudioProcessing() = default;

void FrameHookAudioProcessing::setFrameObserver(webrtc::IAudioFrameObserver* observer) {
    m_observer.store(observer);
    waitUntilIdle(m_captureCalls);
    waitUntilIdle(m_renderCalls);
}

int FrameHookAudioProcessing::ProcessStream(const int16_t* const src, const webrtc::StreamConfig& inputConfig,
                                            const webrtc::StreamConfig& outputConfig, int16_t* const dest) {
    const int result = m_inner->ProcessStream(src, inputConfig, outputConfig, dest);
    if (result != kNoError) {
        return result;
    }
    {
        HookCall call(m_captureCalls);
        if (webrtc::IAudioFrameObserver* observer = m_observer.load()) {
            webrtc::ApmFrameInfo frame = describe(outputConfig, dest);
            observer->OnCaptureFrame(&frame);
        }
    }
    m_captureLevel.process(dest, outputConfig.num_frames(), outputConfig.num_channels(), rtc::TimeMillis());
    return result;
}

int FrameHookAudioProcessing::ProcessReverseStream(const int16_t* const src,
                                                   const webrtc::StreamConfig& inputConfig,
                                                   const webrtc::StreamConfig& outputConfig,
                                                   int16_t* const dest) {
    bool hooked = false;
    {
        HookCall call(m_renderCalls);
        webrtc::IAudioFrameObserver* observer = m_observer.load();
        if (observer != nullptr && src != nullptr && dest != nullptr &&
            acceptsInt16Frame(inputConfig, outputConfig)) {
            if (src != dest) {
                std::copy_n(src, inputConfig.num_samples(), dest);
            }
            webrtc::ApmFrameInfo frame = describe(inputConfig, dest);
            observer->OnRenderFrame(&frame);
            hooked = true;
        }
    }
    return m_inner->ProcessReverseStream(hooked ? dest : src, inputConfig, outputConfig, dest);
}

int FrameHookAudioProcessing::Initialize() { return m_inner->Initialize(); }

int FrameHookAudioProcessing::Initialize(const webrtc::ProcessingConfig& processingConfig) {
    return m_inner->Initialize(processingConfig);
}

void FrameHookAudioProcessing::ApplyConfig(const Config& config) { m_inner->ApplyConfig(config); }

int FrameHookAudioProcessing::proc_sample_rate_hz() const { return m_inner->proc_sample_rate_hz(); }

int FrameHookAudioProcessing::proc_split_sample_rate_hz() const {
    return m_inner->proc_split_sample_rate_hz();
}

size_t FrameHookAudioProcessing::num_input_channels() const { return m_inner->num_input_channels(); }

size_t FrameHookAudioProcessing::num_proc_channels() const { return m_inner->num_proc_channels(); }

size_t FrameHookAudioProcessing::num_output_channels() const { return m_inner->num_output_channels(); }

size_t FrameHookAudioProcessing::num_reverse_channels() const { return m_inner->num_reverse_channels(); }

void FrameHookAudioProcessing::set_output_will_be_muted(bool muted) {
    m_inner->set_output_will_be_muted(muted);
}

void FrameHookAudioProcessing::SetRuntimeSetting(RuntimeSetting setting) {
    m_inner->SetRuntimeSetting(setting);
}

bool FrameHookAudioProcessing::PostRuntimeSetting(RuntimeSetting setting) {
    return m_inner->PostRuntimeSetting(setting);
}

int FrameHookAudioProcessing::ProcessStream(const float* const* src, const webrtc::StreamConfig& inputConfig,
                                            const webrtc::StreamConfig& outputConfig, float* const* dest) {
    return m_inner->ProcessStream(src, inputConfig, outputConfig, dest);
}

int FrameHookAudioProcessing::ProcessReverseStream(const float* const* src,
                                                   const webrtc::StreamConfig& inputConfig,
                                                   const webrtc::StreamConfig& outputConfig,
                                                   float* const* dest) {
    return m_inner->ProcessReverseStream(src, inputConfig, outputConfig, dest);
}

int FrameHookAudioProcessing::AnalyzeReverseStream(const float* const* data,
                                                   const webrtc::StreamConfig& reverseConfig) {
    return m_inner->AnalyzeReverseStream(data, reverseConfig);
}

bool FrameHookAudioProcessing::GetLinearAecOutput(rtc::ArrayView<std::array<float, 160>> linearOutput) const {
    return m_inner->GetLinearAecOutput(linearOutput);
}

void FrameHookAudioProcessing::set_stream_analog_level(int level) { m_inner->set_stream_analog_level(level); }

int FrameHookAudioProcessing::recommended_stream_analog_level() const {
    return m_inner->recommended_stream_analog_level();
}

int FrameHookAudioProcessing::set_stream_delay_ms(int delay) { return m_inner->set_stream_delay_ms(delay); }

int FrameHookAudioProcessing::stream_delay_ms() const { return m_inner->stream_delay_ms(); }

void FrameHookAudioProcessing::set_stream_key_pressed(bool keyPressed) {
    m_inner->set_stream_key_pressed(keyPressed);
}

bool FrameHookAudioProcessing::CreateAndAttachAecDump(absl::string_view fileName, int64_t maxLogSizeBytes,
                                                      rtc::TaskQueue* workerQueue) {
    return m_inner->CreateAndAttachAecDump(fileName, maxLogSizeBytes, workerQueue);
}

bool FrameHookAudioProcessing::CreateAndAttachAecDump(FILE* handle, int64_t maxLogSizeBytes,
                                                      rtc::TaskQueue* workerQueue) {
    return m_inner->CreateAndAttachAecDump(handle, maxLogSizeBytes, workerQueue);
}

void FrameHookAudioProcessing::AttachAecDump(std::unique_ptr<webrtc::AecDump> aecDump) {
    m_inner->AttachAecDump(std::move(aecDump));
}

void FrameHookAudioProcessing::DetachAecDump() { m_inner->DetachAecDump(); }

webrtc::AudioProcessingStats FrameHookAudioProcessing::GetStatistics() { return m_inner->GetStatistics(); }

webrtc::AudioProcessingStats FrameHookAudioProcessing::GetStatistics(bool hasRemoteTracks) {
    return m_inner->GetStatistics(hasRemoteTracks);
}

webrtc::AudioProcessing::Config FrameHookAudioProcessing::GetConfig() const { return m_inner->GetConfig(); }

}  // namespace qxrtc
