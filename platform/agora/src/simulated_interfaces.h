// The three interfaces that queryInterface hands out: audio device manager, engine parameters and
// media engine. Each is a new object sharing the engine's ChannelSimulation and freed by release(),
// which the application may call before or after releasing the engine.
//
// Called from the application's threads; all state lives in ChannelSimulation.
#pragma once

#include <memory>

#include "agora/media_engine.h"
#include "agora/rtc_engine.h"
#include "channel_simulation.h"

namespace agora::standin {

class SimulatedDeviceManager final : public rtc::IAudioDeviceManager {
public:
    explicit SimulatedDeviceManager(std::shared_ptr<ChannelSimulation> channel)
        : m_channel(std::move(channel)) {}
    void release() override;
    int setRecordingDevice(const char* deviceId) override { return m_channel->setRecordingDevice(deviceId); }
    int setPlaybackDevice(const char* deviceId) override { return m_channel->setPlaybackDevice(deviceId); }

private:
    ~SimulatedDeviceManager() override = default;
    std::shared_ptr<ChannelSimulation> m_channel;
};

class SimulatedEngineParameter final : public rtc::IRtcEngineParameter {
public:
    explicit SimulatedEngineParameter(std::shared_ptr<ChannelSimulation> channel)
        : m_channel(std::move(channel)) {}
    void release() override;
    int setParameters(const char* parameters) override { return m_channel->setParameters(parameters); }
    int setObject(const char* key, const char* value) override { return m_channel->setObject(key, value); }
    int setBool(const char* key, bool value) override { return m_channel->setBool(key, value); }

private:
    ~SimulatedEngineParameter() override = default;
    std::shared_ptr<ChannelSimulation> m_channel;
};

class SimulatedMediaEngine final : public media::IMediaEngine {
public:
    explicit SimulatedMediaEngine(std::shared_ptr<ChannelSimulation> channel)
        : m_channel(std::move(channel)) {}
    void release() override;
    int registerAudioFrameObserver(media::IAudioFrameObserver* observer) override {
        return m_channel->registerAudioFrameObserver(observer);
    }

private:
    ~SimulatedMediaEngine() override = default;
    std::shared_ptr<ChannelSimulation> m_channel;
};

}  // namespace agora::standin
