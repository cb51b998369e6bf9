// PulseAudio back end of the wave-input layer: device lists and record streams through the
// asynchronous API, each on a private main loop run by the thread that uses it.
#include "platform/wavein/pulse_wave_in_backend.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// A local server answers in milliseconds. One that does not (hung, stopped) must not hold a listing
// or an open for longer than a stop of the capture waits.
constexpr auto kServerTimeout = std::chrono::milliseconds(1500);

// One connection to the server on a main loop of our own.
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

    bool waitReady(Clock::time_point deadline) {
        return runUntil(
                   [this] {
                       const pa_context_state_t state = pa_context_get_state(m_context);
                       return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
                   },
                   deadline) &&
               pa_context_get_state(m_context) == PA_CONTEXT_READY;
    }

    // Runs the loop until `operation` is done; takes over the reference.
    bool finish(pa_operation* operation, Clock::time_point deadline) {
        if (!operation) return false;
        const bool done = runUntil(
            [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, deadline);
        pa_operation_unref(operation);
        return done;
    }

    // Runs the loop until `done` holds; false when the loop fails or the deadline passes first.
    template <typename Predicate>
    bool runUntil(Predicate done, Clock::time_point deadline) {
        if (!m_context) return false;
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            if (!iterate(static_cast<int>(left.count()))) return false;
        }
        return true;
    }

    // One poll of the loop, at most `timeoutUs` (-1: until something happens or wake() is called).
    bool iterate(int timeoutUs) {
        return pa_mainloop_prepare(m_loop, timeoutUs) >= 0 && pa_mainloop_poll(m_loop) >= 0 &&
               pa_mainloop_dispatch(m_loop) >= 0;
    }

    // Any thread: ends the poll that runs now or the next one.
    void wake() { pa_mainloop_wakeup(m_loop); }

    pa_context* context() const { return m_context; }

private:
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

// A record stream; opened on the caller's thread, then read by the device's recording thread only.
class PulseCapture final : public WaveInCapture {
public:
    PulseCapture() = default;
    ~PulseCapture() override {
        if (m_stream) {
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
    }
    PulseCapture(const PulseCapture&) = delete;
    PulseCapture& operator=(const PulseCapture&) = delete;

    bool open(const std::string& source, const pa_sample_spec& spec, const pa_buffer_attr& attr) {
        const auto deadline = Clock::now() + kServerTimeout;
        if (!m_connection.waitReady(deadline)) return false;
        m_stream = pa_stream_new(m_connection.context(), "wave input", &spec, nullptr);
        if (!m_stream) return false;
        if (pa_stream_connect_record(m_stream, source.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) return false;
        return m_connection.runUntil(
                   [this] {
                       const pa_stream_state_t state = pa_stream_get_state(m_stream);
                       return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
                   },
                   deadline) &&
               pa_stream_get_state(m_stream) == PA_STREAM_READY;
    }

    bool read(char* data, size_t bytes, const std::atomic<bool>& cancel) override {
        while (m_pending.size() < bytes) {
            if (cancel) return false;
            if (pa_stream_get_state(m_stream) != PA_STREAM_READY) return false;
            const void* fragment = nullptr;
            size_t length = 0;
            if (pa_stream_peek(m_stream, &fragment, &length) < 0) return false;
            if (length == 0) {
                // Nothing yet: wait for the server, or for wake().
                if (!m_connection.iterate(-1)) return false;
                continue;
            }
            const auto* first = static_cast<const char*>(fragment);
            // A hole in the stream (no fragment) is silence.
            if (first) {
                m_pending.insert(m_pending.end(), first, first + length);
            } else {
                m_pending.insert(m_pending.end(), length, 0);
            }
            pa_stream_drop(m_stream);
        }
        std::copy_n(m_pending.begin(), bytes, data);
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(bytes));
        return true;
    }

    void restart() override {
        m_pending.clear();
        if (pa_operation* operation = pa_stream_flush(m_stream, nullptr, nullptr)) pa_operation_unref(operation);
    }

    void wake() override { m_connection.wake(); }

private:
    PulseConnection m_connection;
    pa_stream* m_stream = nullptr;
    std::vector<char> m_pending;  // received and not yet read
};

}  // namespace

void PulseWaveInBackend::list(std::vector<WaveInDeviceInfo>& inputs, std::vector<WaveInDeviceInfo>& outputs) {
    const auto deadline = Clock::now() + kServerTimeout;
    PulseConnection connection;
    if (!connection.waitReady(deadline)) return;
    std::vector<WaveInDeviceInfo> sources;
    std::vector<WaveInDeviceInfo> sinks;
    if (!connection.finish(pa_context_get_source_info_list(connection.context(), OnSource, &sources), deadline))
        return;
    if (!connection.finish(pa_context_get_sink_info_list(connection.context(), OnSink, &sinks), deadline))
        return;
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
    // Fragments of 20 ms: two wave buffers a wake-up. Every wake-up of this thread costs about as much
    // as reading the fragment, and the music waits in the adapter's queue longer than 10 ms anyway.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(20000, &spec));
    auto capture = std::make_unique<PulseCapture>();
    if (!capture->open(device.source, spec, attr)) return nullptr;
    return capture;
}
