// PulseAudio back end of the wave-input layer: device lists through the asynchronous API on a
// private main loop, recording through the simple API.
#include "platform/wavein/pulse_wave_in_backend.h"

#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <chrono>

namespace {

constexpr auto kListTimeout = std::chrono::seconds(5);

// One connection to the server on a main loop of our own, run on the calling thread.
class PulseConnection {
public:
    PulseConnection() : m_loop(pa_mainloop_new()) {
        if (!m_loop) return;
        m_context = pa_context_new(pa_mainloop_get_api(m_loop), "tandrel32");
        if (m_context && pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            pa_context_unref(m_context);
            m_context = nullptr;
        }
    }
    ~PulseConnection() {
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop) pa_mainloop_free(m_loop);
    }
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    bool waitReady() {
        return runUntil([this] {
                   const pa_context_state_t state = pa_context_get_state(m_context);
                   return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
               }) &&
               pa_context_get_state(m_context) == PA_CONTEXT_READY;
    }

    // Runs the loop until `operation` is done; takes over the reference.
    bool finish(pa_operation* operation) {
        if (!operation) return false;
        const bool done =
            runUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
        pa_operation_unref(operation);
        return done;
    }

    pa_context* context() const { return m_context; }

private:
    template <typename Predicate>
    bool runUntil(Predicate done) {
        if (!m_context) return false;
        const auto deadline = std::chrono::steady_clock::now() + kListTimeout;
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            if (pa_mainloop_prepare(m_loop, static_cast<int>(left.count())) < 0) return false;
            if (pa_mainloop_poll(m_loop) < 0) return false;
            if (pa_mainloop_dispatch(m_loop) < 0) return false;
        }
        return true;
    }

    pa_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
};

WaveInDeviceInfo DeviceInfo(const char* name, const char* description, uint8_t channels) {
    WaveInDeviceInfo info;
    info.source = name;
    info.productName = description && *description ? description : name;
    info.channels = channels;
    return info;
}

void OnSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    if (eol || !info) return;
    static_cast<std::vector<WaveInDeviceInfo>*>(userdata)->push_back(
        DeviceInfo(info->name, info->description, info->sample_spec.channels));
}

void OnSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    if (eol || !info) return;
    static_cast<std::vector<WaveInDeviceInfo>*>(userdata)->push_back(
        DeviceInfo(info->name, info->description, info->sample_spec.channels));
}

class PulseCapture final : public WaveInCapture {
public:
    explicit PulseCapture(pa_simple* stream) : m_stream(stream) {}
    ~PulseCapture() override { pa_simple_free(m_stream); }
    PulseCapture(const PulseCapture&) = delete;
    PulseCapture& operator=(const PulseCapture&) = delete;

    bool read(char* data, size_t bytes) override {
        int error = 0;
        return pa_simple_read(m_stream, data, bytes, &error) == 0;
    }
    void restart() override {
        int error = 0;
        pa_simple_flush(m_stream, &error);
    }

private:
    pa_simple* m_stream;
};

}  // namespace

void PulseWaveInBackend::list(std::vector<WaveInDeviceInfo>& inputs, std::vector<WaveInDeviceInfo>& outputs) {
    PulseConnection connection;
    if (!connection.waitReady()) return;
    std::vector<WaveInDeviceInfo> sources;
    std::vector<WaveInDeviceInfo> sinks;
    if (!connection.finish(pa_context_get_source_info_list(connection.context(), OnSource, &sources))) return;
    if (!connection.finish(pa_context_get_sink_info_list(connection.context(), OnSink, &sinks))) return;
    inputs = std::move(sources);
    outputs = std::move(sinks);
}

std::unique_ptr<WaveInCapture> PulseWaveInBackend::open(const WaveInDeviceInfo& device,
                                                        const WAVEFORMATEX& format) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = format.nSamplesPerSec;
    spec.channels = static_cast<uint8_t>(format.nChannels);
    if (!pa_sample_spec_valid(&spec)) return nullptr;
    // Fragments of 10 ms keep the latency of the record stream near that of a wave buffer.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(10000, &spec));
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "tandrel32", PA_STREAM_RECORD, device.source.c_str(),
                                      "wave input", &spec, nullptr, &attr, &error);
    if (!stream) return nullptr;
    return std::make_unique<PulseCapture>(stream);
}
