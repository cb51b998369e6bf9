// AudioDeviceIds gives the devices of WebRTC's PulseAudio device module the ids that module leaves empty:
// it keeps the PulseAudio server's devices in the module's own order (the default device first, then
// every sink for playout, or every source that is not a sink's monitor for recording) with the name
// PulseAudio knows each by, which stays the same while the device exists and is what the device-id
// operations match. The device watch (AudioDeviceWatch) fills it from its one connection: the lists when
// that connection is ready, then each device the server reports added, changed or removed. A lookup
// reads the kept lists and never talks to the server, so the RTC thread, which does all peer-connection
// work too, does not wait on PulseAudio.
//
// Threads: written on the watch's main-loop thread, read on any thread (the engine's RTC thread); one
// mutex guards the lists, held for each read or change only.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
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

    // Any thread: the devices in the device module's order, or none while the server's lists have not
    // arrived (waited for a short while, right after the watch started) or cannot.
    std::optional<std::vector<Device>> list(bool recording) const;

    // Main-loop thread: the device with this PulseAudio index is there (new or changed).
    void put(bool recording, std::uint32_t index, Device device);
    // Main-loop thread: the device with this index is gone; the one it was, if it was kept.
    std::optional<Device> remove(bool recording, std::uint32_t index);
    // Main-loop thread: the server's whole list of that kind has been put.
    void setListed(bool recording);
    // Main-loop thread: the connection failed; the lists are of no use any more.
    void setUnavailable();

private:
    mutable std::mutex m_devicesMutex;
    mutable std::condition_variable m_listedChanged;
    std::map<std::uint32_t, Device> m_sinks;    // by PulseAudio index, which is the module's order
    std::map<std::uint32_t, Device> m_sources;  // not monitors
    bool m_sinksListed = false;
    bool m_sourcesListed = false;
    bool m_unavailable = false;
};

}  // namespace qxrtc
