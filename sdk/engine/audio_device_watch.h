// AudioDeviceWatch follows the PulseAudio devices while the engine runs. It keeps the device lists behind
// the device ids (AudioDeviceIds) up to date, and it logs each device that goes away: WebRTC's PulseAudio
// device module says nothing when the sink or source it plays to or records from disappears: its stream
// just ends, and the engine goes on without audio on that side. The log line (which device, playout or
// recording) lets a silent line be explained. It keeps one connection to the same server as the device
// module on a PulseAudio main-loop thread of its own, "qx_pulse_watch", where every callback runs; it
// touches nothing of the engine but the log and its own lists.
#pragma once

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <cstdint>
#include <memory>

#include "sdk/engine/audio_device_ids.h"

namespace qxrtc {

class AudioDeviceWatch {
public:
    // Connects and starts the thread; null when the server cannot be reached (logged).
    static std::unique_ptr<AudioDeviceWatch> start();
    ~AudioDeviceWatch();
    AudioDeviceWatch(const AudioDeviceWatch&) = delete;
    AudioDeviceWatch& operator=(const AudioDeviceWatch&) = delete;

    // Any thread: the kept device lists.
    const AudioDeviceIds& ids() const { return m_ids; }

private:
    AudioDeviceWatch() = default;

    // Main-loop thread.
    static void onState(pa_context* context, void* self);
    static void onEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* self);
    static void onSink(pa_context* context, const pa_sink_info* info, int eol, void* self);
    static void onSource(pa_context* context, const pa_source_info* info, int eol, void* self);
    static void onSinkList(pa_context* context, const pa_sink_info* info, int eol, void* self);
    static void onSourceList(pa_context* context, const pa_source_info* info, int eol, void* self);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    AudioDeviceIds m_ids;
};

}  // namespace qxrtc
