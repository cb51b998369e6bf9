// AudioDeviceWatch notices PulseAudio devices that go away while the engine runs and logs each one.
// WebRTC's PulseAudio device module says nothing when the sink or source it plays to or records from
// disappears: its stream just ends, and the engine goes on without audio on that side. The watch makes
// that visible in the SDK log (which device, playout or recording) so a silent line can be explained.
// It keeps a connection to the same server as the device module on a PulseAudio main-loop thread of its
// own, "qx_pulse_watch", where every callback runs; it touches nothing of the engine but the log.
#pragma once

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace qxrtc {

class AudioDeviceWatch {
public:
    // Connects and starts the thread; null when the server cannot be reached (logged).
    static std::unique_ptr<AudioDeviceWatch> start();
    ~AudioDeviceWatch();
    AudioDeviceWatch(const AudioDeviceWatch&) = delete;
    AudioDeviceWatch& operator=(const AudioDeviceWatch&) = delete;

private:
    AudioDeviceWatch() = default;

    // Main-loop thread.
    static void onState(pa_context* context, void* self);
    static void onEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* self);
    static void onSink(pa_context* context, const pa_sink_info* info, int eol, void* self);
    static void onSource(pa_context* context, const pa_source_info* info, int eol, void* self);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    std::map<uint32_t, std::string> m_sinks;    // by PulseAudio index; main-loop thread only
    std::map<uint32_t, std::string> m_sources;  // not monitors; main-loop thread only
};

}  // namespace qxrtc
