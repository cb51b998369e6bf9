// The PulseAudio device list behind the device ids. One connection per call: the lists are asked for
// rarely (device selection by the application), and a fresh connection always sees the current devices.
#include "sdk/engine/audio_device_ids.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include <chrono>
#include <memory>

namespace qxrtc {

namespace {

constexpr auto kLimit = std::chrono::seconds(2);
constexpr int kPollMicroseconds = 100000;

struct Listing {
    bool done = false;
    bool failed = false;
    std::vector<AudioDeviceIds::Device> devices;
};

void onSink(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* listing = static_cast<Listing*>(data);
    if (eol != 0) {
        listing->failed = eol < 0;
        listing->done = true;
        return;
    }
    listing->devices.push_back({info->name, info->description != nullptr ? info->description : ""});
}

void onSource(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* listing = static_cast<Listing*>(data);
    if (eol != 0) {
        listing->failed = eol < 0;
        listing->done = true;
        return;
    }
    // The device module does not offer monitors as recording devices.
    if (info->monitor_of_sink == PA_INVALID_INDEX) {
        listing->devices.push_back({info->name, info->description != nullptr ? info->description : ""});
    }
}

struct MainloopDeleter {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextDeleter {
    void operator()(pa_context* context) const {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
struct OperationDeleter {
    void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};

// Runs the loop until `done` or the deadline; false on the deadline or a loop failure.
template <typename Done>
bool runUntil(pa_mainloop* loop, std::chrono::steady_clock::time_point deadline, Done done) {
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline || pa_mainloop_prepare(loop, kPollMicroseconds) < 0 ||
            pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::vector<AudioDeviceIds::Device>> AudioDeviceIds::list(bool recording) {
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    std::unique_ptr<pa_mainloop, MainloopDeleter> loop(pa_mainloop_new());
    if (!loop) {
        return std::nullopt;
    }
    std::unique_ptr<pa_context, ContextDeleter> context(
        pa_context_new(pa_mainloop_get_api(loop.get()), "qxrtc-device-ids"));
    if (!context || pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return std::nullopt;
    }
    const auto settled = [&] {
        const pa_context_state_t state = pa_context_get_state(context.get());
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    };
    if (!runUntil(loop.get(), deadline, settled) || pa_context_get_state(context.get()) != PA_CONTEXT_READY) {
        return std::nullopt;
    }
    Listing listing;
    std::unique_ptr<pa_operation, OperationDeleter> operation(
        recording ? pa_context_get_source_info_list(context.get(), onSource, &listing)
                  : pa_context_get_sink_info_list(context.get(), onSink, &listing));
    if (!operation || !runUntil(loop.get(), deadline, [&] { return listing.done; }) || listing.failed) {
        return std::nullopt;
    }
    std::vector<Device> devices{{kDefaultId, ""}};
    devices.insert(devices.end(), listing.devices.begin(), listing.devices.end());
    return devices;
}

}  // namespace qxrtc
