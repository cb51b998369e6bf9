// AudioDeviceIds gives the devices of WebRTC's PulseAudio device module the ids that module leaves empty:
// it lists the PulseAudio server's devices in the module's own order (the default device first, then
// every sink for playout, or every source that is not a sink's monitor for recording) with the name
// PulseAudio knows each by, which stays the same while the device exists and is what the device-id
// operations match. It talks to the same server as the module (PULSE_SERVER, else the user's default)
// through a private main loop, so any thread may call it; the engine calls it on the RTC thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qxrtc {

class AudioDeviceIds {
public:
    // The id of the default device, which follows the server's default.
    static constexpr const char* kDefaultId = "default";

    struct Device {
        std::string id;           // PulseAudio's name of the sink or source; kDefaultId for the first
        std::string description;  // what the device module reports as the device's name
    };

    // The devices in the device module's order, or none when the server cannot be reached in time.
    static std::optional<std::vector<Device>> list(bool recording);
};

}  // namespace qxrtc
