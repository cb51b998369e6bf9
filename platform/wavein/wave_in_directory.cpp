// The device list and handle registry of the wave-input API.
#include "platform/wavein/wave_in_directory.h"

// Publishes each device list as a shared read-only snapshot: a refresh swaps the pointer, so a
// caller still holding the previous list keeps its entries and back end alive. Open handles are a
// set of plain pointers that owns nothing; creating and deleting the devices is left to the
// callers.
WaveInDirectory& WaveInDirectory::Instance() {
    static WaveInDirectory directory;
    return directory;
}

std::shared_ptr<const WaveInDirectory::DeviceList> WaveInDirectory::refresh() {
    auto list = std::make_shared<DeviceList>();
    list->backend = WaveInBackend::FromEnvironment();
    list->backend->list(list->inputs, list->outputs);
    std::lock_guard lock(m_listMutex);
    m_list = list;
    return list;
}

std::shared_ptr<const WaveInDirectory::DeviceList> WaveInDirectory::current() {
    {
        std::lock_guard lock(m_listMutex);
        if (m_list) return m_list;
    }
    // The lock above has ended by now; refresh takes the same mutex, which is not recursive.
    return refresh();
}

void WaveInDirectory::addHandle(HWAVEIN handle) {
    std::lock_guard lock(m_handlesMutex);
    m_handles.insert(handle);
}

bool WaveInDirectory::isOpen(HWAVEIN handle) {
    std::lock_guard lock(m_handlesMutex);
    return m_handles.count(handle) != 0;
}

void WaveInDirectory::removeHandle(HWAVEIN handle) {
    std::lock_guard lock(m_handlesMutex);
    m_handles.erase(handle);
}
