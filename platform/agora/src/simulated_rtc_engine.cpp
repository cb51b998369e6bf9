// The stand-in engine object and its interface hand-out.
#include "simulated_rtc_engine.h"

#include "simulated_interfaces.h"

namespace agora::standin {

void SimulatedRtcEngine::release(bool sync) {
    (void)sync;  // the simulation always stops its threads before returning
    m_channel->shutdown();
    delete this;
}

int SimulatedRtcEngine::queryInterface(rtc::INTERFACE_ID_TYPE iid, void** inter) {
    if (inter == nullptr) {
        return -rtc::ERR_INVALID_ARGUMENT;
    }
    *inter = nullptr;
    if (int error = m_channel->queryInterface(iid)) {
        return error;
    }
    switch (iid) {
        case rtc::AGORA_IID_AUDIO_DEVICE_MANAGER:
            *inter = static_cast<rtc::IAudioDeviceManager*>(new SimulatedDeviceManager(m_channel));
            break;
        case rtc::AGORA_IID_RTC_ENGINE_PARAMETER:
            *inter = static_cast<rtc::IRtcEngineParameter*>(new SimulatedEngineParameter(m_channel));
            break;
        case rtc::AGORA_IID_MEDIA_ENGINE:
            *inter = static_cast<media::IMediaEngine*>(new SimulatedMediaEngine(m_channel));
            break;
    }
    return 0;
}

}  // namespace agora::standin
