// The peer-connection factory and its audio parts. The decoder factory is built from the codec templates
// because the built-in factories of our WebRTC build lack Opus; the encoder factory is the SDK's own (Opus
// with the pinned loss rate), and the audio processing module carries the SDK's frame hook. The test audio
// device module checks its WAV files with fatal assertions, so the files are checked here first and a bad
// one fails the creation like a missing device would.
#include "sdk/engine/pc_factory.h"

#include <api/audio_codecs/audio_decoder_factory_template.h>
#include <api/audio_codecs/g711/audio_decoder_g711.h>
#include <api/audio_codecs/g722/audio_decoder_g722.h>
#include <api/audio_codecs/ilbc/audio_decoder_ilbc.h>
#include <api/audio_codecs/isac/audio_decoder_isac_float.h>
#include <api/audio_codecs/opus/audio_decoder_opus.h>
#include <api/create_peerconnection_factory.h>
#include <api/field_trials.h>
#include <api/task_queue/default_task_queue_factory.h>
#include <modules/audio_device/include/test_audio_device.h>
#include <modules/audio_mixer/audio_mixer_impl.h>
#include <rtc_base/logging.h>
#include <rtc_base/thread.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "sdk/engine/qx_log.h"
#include "sdk/webrtc-ext/sdk_audio_encoder_factory.h"

namespace qxrtc {

namespace {

constexpr const char* kTag = "QuexonRtcEngineImpl";
constexpr int kFileRenderRate = 48000;
// Every peer connection has its own call with a send controller and a pacer. On their own task queues
// each is a thread that wakes for every packet received (the bandwidth estimate) and twice per 25 ms
// (the controller's and the pacer queue's updates), also on a subscriber connection that sends nothing;
// on the worker thread these run between the packets it handles anyway.
constexpr const char* kFieldTrials = "WebRTC-SendPacketsOnWorkerThread/Enabled/";

uint32_t littleEndian(const char* bytes, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    }
    return value;
}

// True for a RIFF/WAVE file with a 16-bit PCM "fmt " chunk followed by a "data" chunk.
bool isPcm16Wav(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::array<char, 12> riff{};
    if (!file.read(riff.data(), riff.size()) || std::memcmp(riff.data(), "RIFF", 4) != 0 ||
        std::memcmp(riff.data() + 8, "WAVE", 4) != 0) {
        return false;
    }
    bool pcm16 = false;
    std::array<char, 8> chunk{};
    while (file.read(chunk.data(), chunk.size())) {
        const uint32_t size = littleEndian(chunk.data() + 4, 4);
        if (std::memcmp(chunk.data(), "data", 4) == 0) {
            return pcm16;
        }
        if (std::memcmp(chunk.data(), "fmt ", 4) == 0 && size >= 16) {
            std::array<char, 16> fmt{};
            if (!file.read(fmt.data(), fmt.size())) {
                return false;
            }
            const uint32_t format = littleEndian(fmt.data(), 2);
            const uint32_t channels = littleEndian(fmt.data() + 2, 2);
            const uint32_t rate = littleEndian(fmt.data() + 4, 4);
            const uint32_t bits = littleEndian(fmt.data() + 14, 2);
            pcm16 = format == 1 && bits == 16 && channels >= 1 && channels <= 2 && rate > 0;
            file.seekg(size - 16 + (size & 1), std::ios::cur);
        } else {
            file.seekg(size + (size & 1), std::ios::cur);
        }
    }
    return false;
}

bool isWritable(const std::string& path) {
    return std::ofstream(path, std::ios::binary | std::ios::trunc).good();
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

rtc::scoped_refptr<webrtc::AudioDecoderFactory> createAudioDecoderFactory() {
    return webrtc::CreateAudioDecoderFactory<webrtc::AudioDecoderOpus, webrtc::AudioDecoderIsacFloat,
                                             webrtc::AudioDecoderG722, webrtc::AudioDecoderIlbc,
                                             webrtc::AudioDecoderG711>();
}

}  // namespace

PcFactory::PcFactory() : m_taskQueueFactory(webrtc::CreateDefaultTaskQueueFactory()) {}

PcFactory::~PcFactory() = default;

// QXRTC_AUDIO=file: WAV capture from QXRTC_AUDIO_INPUT (looped; silence without one) and render into
// QXRTC_AUDIO_OUTPUT (48 kHz mono; discarded without one). Otherwise the platform's default module.
rtc::scoped_refptr<webrtc::AudioDeviceModule> PcFactory::createAudioDeviceModule() {
    if (environment("QXRTC_AUDIO") != "file") {
        return webrtc::AudioDeviceModule::Create(webrtc::AudioDeviceModule::kPlatformDefaultAudio,
                                                 m_taskQueueFactory.get());
    }
    const std::string input = environment("QXRTC_AUDIO_INPUT");
    const std::string output = environment("QXRTC_AUDIO_OUTPUT");
    writeLog(kLogInfo, kTag, "file audio device: input " + input + ", output " + output);
    if (!input.empty() && !isPcm16Wav(input)) {
        writeLog(kLogError, kTag, "QXRTC_AUDIO_INPUT is not a 16-bit PCM WAV file: " + input);
        return nullptr;
    }
    if (!output.empty() && !isWritable(output)) {
        writeLog(kLogError, kTag, "QXRTC_AUDIO_OUTPUT cannot be written: " + output);
        return nullptr;
    }
    std::unique_ptr<webrtc::TestAudioDeviceModule::Capturer> capturer =
        input.empty() ? webrtc::TestAudioDeviceModule::CreatePulsedNoiseCapturer(0, kFileRenderRate)
                      : webrtc::TestAudioDeviceModule::CreateWavFileReader(input, true);
    std::unique_ptr<webrtc::TestAudioDeviceModule::Renderer> renderer =
        output.empty() ? webrtc::TestAudioDeviceModule::CreateDiscardRenderer(kFileRenderRate)
                       : webrtc::TestAudioDeviceModule::CreateWavFileWriter(output, kFileRenderRate);
    return webrtc::TestAudioDeviceModule::Create(m_taskQueueFactory.get(), std::move(capturer),
                                                 std::move(renderer));
}

void PcFactory::createPcFactory() {
    writeLog(kLogInfo, kTag, "qxrtc::QuexonRtcEngineImpl::createPcFactory");
    m_adm = createAudioDeviceModule();
    if (!m_adm) {
        writeLog(kLogError, kTag, "Fail to create AudioDeviceModule");
        return;
    }
    m_apm = FrameHookAudioProcessing::Create();
    if (!m_apm) {
        writeLog(kLogError, kTag, "Fail to create AudioProcessing");
        return;
    }
    m_pcFactory = webrtc::CreatePeerConnectionFactory(
        nullptr, rtc::Thread::Current(), nullptr, m_adm, CreateSdkAudioEncoderFactory(),
        createAudioDecoderFactory(), nullptr, nullptr, webrtc::AudioMixerImpl::Create(kMixedStreamsLimit),
        m_apm, nullptr, webrtc::FieldTrials::CreateNoGlobal(kFieldTrials));
    RTC_LOG(LS_INFO) << "PeerConnectionFactory created: " << m_pcFactory.get();
}

void PcFactory::createLocalAudioTrack() {
    writeLog(kLogInfo, kTag, "qxrtc::QuexonRtcEngineImpl::createLocalAudioTrack");
    if (!m_pcFactory) {
        writeLog(kLogWarning, kTag, "m_pcFactory is null");
        return;
    }
    rtc::scoped_refptr<webrtc::AudioSourceInterface> source =
        m_pcFactory->CreateAudioSource(cricket::AudioOptions());
    m_localAudioTrack = m_pcFactory->CreateAudioTrack("QXRTCa0", source.get());
    if (m_localAudioTrack) {
        m_localAudioTrack->set_enabled(true);
    }
}

void PcFactory::release() {
    m_localAudioTrack = nullptr;
    m_adm = nullptr;
    m_apm = nullptr;
    m_pcFactory = nullptr;
}

}  // namespace qxrtc
