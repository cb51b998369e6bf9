// WaveInDirectory: the process-wide device list of the wave-input API and its open handles.
//
// The list is read from the back end when a device count is asked for and kept until the next
// count, so that indexes stay stable between counting, reading capabilities and opening. Any
// thread; m_listMutex guards the list, m_handlesMutex the set of open handles, neither is held
// while the back end is asked or a device thread is joined.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/wavein/wave_in_backend.h"
#include "platform/wavein/wave_in_device.h"

class WaveInDirectory {
public:
    struct DeviceList {
        std::shared_ptr<WaveInBackend> backend;
        std::vector<WaveInDeviceInfo> inputs;
        std::vector<WaveInDeviceInfo> outputs;
    };

    static WaveInDirectory& Instance();

    // A new list from the back end that the environment names.
    std::shared_ptr<const DeviceList> refresh();
    // The list of the last count (a new one when nothing was counted yet).
    std::shared_ptr<const DeviceList> current();

    void addHandle(HWAVEIN handle);
    bool isOpen(HWAVEIN handle);
    void removeHandle(HWAVEIN handle);

private:
    std::mutex m_listMutex;
    std::shared_ptr<const DeviceList> m_list;
    std::mutex m_handlesMutex;
    std::set<HWAVEIN> m_handles;
};
