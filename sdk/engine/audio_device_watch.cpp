// The device watch: the lists of sinks and sources are read once when the connection is ready and kept
// up to date from the server's events (a new or changed device is read again by its index), so that
// the ids are current and a removal (which carries only the index) can be named.
#include "sdk/engine/audio_device_watch.h"

#include <pulse/operation.h>

#include <optional>
#include <string>

#include "sdk/engine/qx_log.h"

namespace qxrtc {

namespace {

constexpr const char* kTag = "QuexonRtcEngineImpl";

void release(pa_operation* operation) {
    if (operation != nullptr) {
        pa_operation_unref(operation);
    }
}

}  // namespace

std::unique_ptr<AudioDeviceWatch> AudioDeviceWatch::start() {
    std::unique_ptr<AudioDeviceWatch> watch(new AudioDeviceWatch());
    watch->m_loop = pa_threaded_mainloop_new();
    if (watch->m_loop == nullptr) {
        return nullptr;
    }
    pa_threaded_mainloop_set_name(watch->m_loop, "qx_pulse_watch");
    watch->m_context = pa_context_new(pa_threaded_mainloop_get_api(watch->m_loop), "qxrtc-device-watch");
    if (watch->m_context == nullptr) {
        return nullptr;
    }
    pa_context_set_state_callback(watch->m_context, onState, watch.get());
    pa_context_set_subscribe_callback(watch->m_context, onEvent, watch.get());
    if (pa_context_connect(watch->m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(watch->m_loop) < 0) {
        writeLog(kLogWarning, kTag, "audio device watch: no PulseAudio server");
        return nullptr;
    }
    return watch;
}

AudioDeviceWatch::~AudioDeviceWatch() {
    if (m_context != nullptr) {
        pa_threaded_mainloop_lock(m_loop);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        pa_threaded_mainloop_unlock(m_loop);
    }
    if (m_loop != nullptr) {
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }
}

void AudioDeviceWatch::onState(pa_context* context, void* self) {
    const pa_context_state_t state = pa_context_get_state(context);
    if (!PA_CONTEXT_IS_GOOD(state)) {
        static_cast<AudioDeviceWatch*>(self)->m_ids.setUnavailable();
        return;
    }
    if (state != PA_CONTEXT_READY) {
        return;
    }
    // Subscribed first, so that no device added while the lists are read is missed.
    const auto mask =
        static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE);
    release(pa_context_subscribe(context, mask, nullptr, nullptr));
    release(pa_context_get_sink_info_list(context, onSinkList, self));
    release(pa_context_get_source_info_list(context, onSourceList, self));
}

void AudioDeviceWatch::onEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index,
                               void* self) {
    auto* watch = static_cast<AudioDeviceWatch*>(self);
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    const bool sink = facility == PA_SUBSCRIPTION_EVENT_SINK;
    if (!sink && facility != PA_SUBSCRIPTION_EVENT_SOURCE) {
        return;
    }
    if (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_CHANGE) {
        release(sink ? pa_context_get_sink_info_by_index(context, index, onSink, self)
                     : pa_context_get_source_info_by_index(context, index, onSource, self));
        return;
    }
    if (kind != PA_SUBSCRIPTION_EVENT_REMOVE) {
        return;
    }
    const std::optional<AudioDeviceIds::Device> removed = watch->m_ids.remove(!sink, index);
    if (!removed) {
        return;
    }
    writeLog(kLogWarning, kTag,
             std::string(sink ? "playout" : "recording") + " device removed: " + removed->id +
                 "; audio on it stops until another device is chosen");
}

void AudioDeviceWatch::onSink(pa_context*, const pa_sink_info* info, int eol, void* self) {
    if (eol == 0 && info != nullptr) {
        static_cast<AudioDeviceWatch*>(self)->m_ids.put(
            false, info->index, {info->name, info->description != nullptr ? info->description : ""});
    }
}

void AudioDeviceWatch::onSource(pa_context*, const pa_source_info* info, int eol, void* self) {
    // The device module does not offer monitors as recording devices.
    if (eol == 0 && info != nullptr && info->monitor_of_sink == PA_INVALID_INDEX) {
        static_cast<AudioDeviceWatch*>(self)->m_ids.put(
            true, info->index, {info->name, info->description != nullptr ? info->description : ""});
    }
}

void AudioDeviceWatch::onSinkList(pa_context* context, const pa_sink_info* info, int eol, void* self) {
    onSink(context, info, eol, self);
    if (eol != 0) {
        static_cast<AudioDeviceWatch*>(self)->m_ids.setListed(false);
    }
}

void AudioDeviceWatch::onSourceList(pa_context* context, const pa_source_info* info, int eol, void* self) {
    onSource(context, info, eol, self);
    if (eol != 0) {
        static_cast<AudioDeviceWatch*>(self)->m_ids.setListed(true);
    }
}

}  // namespace qxrtc
