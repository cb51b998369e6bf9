// AutoPtr: holds one interface obtained with IRtcEngine::queryInterface and releases it when it goes.
//
// Not thread-safe by itself; the owner guards it like any other member.
#pragma once

#include "agora/rtc_engine.h"

namespace agora {
namespace util {

template <class T>
class AutoPtr {
public:
    AutoPtr() = default;
    ~AutoPtr() { reset(); }
    AutoPtr(const AutoPtr&) = delete;
    AutoPtr& operator=(const AutoPtr&) = delete;

    // Asks `engine` for the interface `iid`; true when the holder now holds one.
    bool queryInterface(rtc::IRtcEngine* engine, rtc::INTERFACE_ID_TYPE iid) {
        reset();
        void* inter = nullptr;
        if (engine != nullptr && engine->queryInterface(iid, &inter) == 0) {
            m_ptr = static_cast<T*>(inter);
        }
        return m_ptr != nullptr;
    }
    void reset() {
        if (m_ptr != nullptr) {
            m_ptr->release();
            m_ptr = nullptr;
        }
    }

    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

private:
    T* m_ptr = nullptr;
};

}  // namespace util
}  // namespace agora
