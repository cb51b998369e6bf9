// The SDK's audio processing module: WebRTC's own module, made by AudioProcessingBuilder, behind a thin
// wrapper that adds the frame hook and measures the level of what is sent. The voice engine drives the
// module through its 16-bit interleaved interface: ProcessStream on the capture thread for each recorded
// frame, ProcessReverseStream on the render thread for each frame about to be played. The wrapper hands
// the recorded frame to the observer after the real module has processed it and the frame to be played
// before the real module analyses it, both in place, so no sample is copied (except when a caller gives
// distinct input and output buffers to ProcessReverseStream, which WebRTC does only for a muted frame: the
// input is copied into the output, where the observer sees it). The float interfaces pass through without
// the hook. Everything else is forwarded unchanged.
//
// The observer pointer is atomic and the audio threads take no lock: each counts itself in and out of
// the hook, and setFrameObserver waits until no call of the previous observer is in flight.
#pragma once

#include <api/scoped_refptr.h>
#include <modules/audio_processing/include/aec_dump.h>
#include <modules/audio_processing/include/audio_processing.h>

#include <atomic>

#include "sdk/webrtc-ext/audio_level_meter.h"
#include "sdk/webrtc-ext/i_audio_frame_observer.h"

namespace qxrtc {

class FrameHookAudioProcessing : public webrtc::AudioProcessing {
public:
    // WebRTC's module with default settings behind the hook; null when WebRTC cannot make one.
    static rtc::scoped_refptr<FrameHookAudioProcessing> Create();

    explicit FrameHookAudioProcessing(rtc::scoped_refptr<webrtc::AudioProcessing> inner);
    FrameHookAudioProcessing(const FrameHookAudioProcessing&) = delete;
    FrameHookAudioProcessing& operator=(const FrameHookAudioProcessing&) = delete;

    // Any thread but the audio threads (it waits for them). Null detaches. Once it returns, the previous
    // observer is neither being called nor called again.
    void setFrameObserver(webrtc::IAudioFrameObserver* observer);

    // The level of the processed capture frames as they go to the encoder, observer's changes included.
    const AudioLevelMeter& captureLevel() const { return m_captureLevel; }

    // Capture thread: the real module, then the hook.
    int ProcessStream(const int16_t* const src, const webrtc::StreamConfig& inputConfig,
                      const webrtc::StreamConfig& outputConfig, int16_t* const dest) override;
    // Render thread: the hook, then the real module.
    int ProcessReverseStream(const int16_t* const src, const webrtc::StreamConfig& inputConfig,
                             const webrtc::StreamConfig& outputConfig, int16_t* const dest) override;

    int Initialize() override;
    int Initialize(const webrtc::ProcessingConfig& processingConfig) override;
    void ApplyConfig(const Config& config) override;
    int proc_sample_rate_hz() const override;
    int proc_split_sample_rate_hz() const override;
    size_t num_input_channels() const override;
    size_t num_proc_channels() const override;
    size_t num_output_channels() const override;
    size_t num_reverse_channels() const override;
    void set_output_will_be_muted(bool muted) override;
    void SetRuntimeSetting(RuntimeSetting setting) override;
    bool PostRuntimeSetting(RuntimeSetting setting) override;
    int ProcessStream(const float* const* src, const webrtc::StreamConfig& inputConfig,
                      const webrtc::StreamConfig& outputConfig, float* const* dest) override;
    int ProcessReverseStream(const float* const* src, const webrtc::StreamConfig& inputConfig,
                             const webrtc::StreamConfig& outputConfig, float* const* dest) override;
    int AnalyzeReverseStream(const float* const* data, const webrtc::StreamConfig& reverseConfig) override;
    bool GetLinearAecOutput(rtc::ArrayView<std::array<float, 160>> linearOutput) const override;
    void set_stream_analog_level(int level) override;
    int recommended_stream_analog_level() const override;
    int set_stream_delay_ms(int delay) override;
    int stream_delay_ms() const override;
    void set_stream_key_pressed(bool keyPressed) override;
    bool CreateAndAttachAecDump(absl::string_view fileName, int64_t maxLogSizeBytes,
                                rtc::TaskQueue* workerQueue) override;
    bool CreateAndAttachAecDump(FILE* handle, int64_t maxLogSizeBytes, rtc::TaskQueue* workerQueue) override;
    void AttachAecDump(std::unique_ptr<webrtc::AecDump> aecDump) override;
    void DetachAecDump() override;
    webrtc::AudioProcessingStats GetStatistics() override;
    webrtc::AudioProcessingStats GetStatistics(bool hasRemoteTracks) override;
    Config GetConfig() const override;

protected:
    ~FrameHookAudioProcessing() override;

private:
    // Counts an audio thread in for the time of one hook call.
    class HookCall {
    public:
        explicit HookCall(std::atomic<int>& calls) : m_calls(calls) { m_calls.fetch_add(1); }
        ~HookCall() { m_calls.fetch_sub(1); }
        HookCall(const HookCall&) = delete;
        HookCall& operator=(const HookCall&) = delete;

    private:
        std::atomic<int>& m_calls;
    };

    const rtc::scoped_refptr<webrtc::AudioProcessing> m_inner;
    std::atomic<webrtc::IAudioFrameObserver*> m_observer{nullptr};
    std::atomic<int> m_captureCalls{0};
    std::atomic<int> m_renderCalls{0};
    AudioLevelMeter m_captureLevel;
};

}  // namespace qxrtc
