// The kept PulseAudio device lists behind the device ids. PulseAudio hands out indexes in increasing
// order and lists its devices by index, as the device module sees them, so a map by index keeps the
// module's order.
#include "sdk/engine/audio_device_ids.h"

#include <chrono>
#include <utility>

namespace qxrtc {

namespace {

// How long a lookup right after start-up waits for the watch's first lists.
constexpr auto kListedLimit = std::chrono::seconds(2);

}  // namespace

std::optional<std::vector<AudioDeviceIds::Device>> AudioDeviceIds::list(bool recording) const {
    std::unique_lock<std::mutex> lock(m_devicesMutex);
    const bool& listed = recording ? m_sourcesListed : m_sinksListed;
    m_listedChanged.wait_for(lock, kListedLimit, [&] { return listed || m_unavailable; });
    if (!listed || m_unavailable) {
        return std::nullopt;
    }
    std::vector<Device> devices{{kDefaultId, ""}};
    for (const auto& [index, device] : recording ? m_sources : m_sinks) {
        devices.push_back(device);
    }
    return devices;
}

void AudioDeviceIds::put(bool recording, std::uint32_t index, Device device) {
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    (recording ? m_sources : m_sinks)[index] = std::move(device);
}

std::optional<AudioDeviceIds::Device> AudioDeviceIds::remove(bool recording, std::uint32_t index) {
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    auto node = (recording ? m_sources : m_sinks).extract(index);
    if (node.empty()) {
        return std::nullopt;
    }
    return std::move(node.mapped());
}

void AudioDeviceIds::setListed(bool recording) {
    {
        std::lock_guard<std::mutex> lock(m_devicesMutex);
        (recording ? m_sourcesListed : m_sinksListed) = true;
    }
    m_listedChanged.notify_all();
}

void AudioDeviceIds::setUnavailable() {
    {
        std::lock_guard<std::mutex> lock(m_devicesMutex);
        m_unavailable = true;
    }
    m_listedChanged.notify_all();
}

}  // namespace qxrtc
