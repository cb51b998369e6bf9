// Release of the queried interfaces.
#include "simulated_interfaces.h"

namespace agora::standin {

void SimulatedDeviceManager::release() {
    m_channel->releaseInterface(rtc::AGORA_IID_AUDIO_DEVICE_MANAGER);
    delete this;
}

void SimulatedEngineParameter::release() {
    m_channel->releaseInterface(rtc::AGORA_IID_RTC_ENGINE_PARAMETER);
    delete this;
}

void SimulatedMediaEngine::release() {
    m_channel->releaseInterface(rtc::AGORA_IID_MEDIA_ENGINE);
    delete this;
}

}  // namespace agora::standin
