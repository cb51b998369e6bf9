// SimulatedRtcEngine: the engine object createAgoraRtcEngine returns. It forwards every operation to
// its ChannelSimulation and hands out the queried interfaces; release() ends the simulation's threads
// and frees the engine.
//
// Called from the application's threads.
#pragma once

#include <memory>

#include "agora/rtc_engine.h"
#include "channel_simulation.h"

namespace agora::standin {

class SimulatedRtcEngine final : public rtc::IRtcEngine {
public:
    SimulatedRtcEngine() : m_channel(std::make_shared<ChannelSimulation>()) {}

    int initialize(const rtc::RtcEngineContext& context) override { return m_channel->initialize(context); }
    void release(bool sync) override;
    int disableVideo() override { return m_channel->disableVideo(); }
    int queryInterface(rtc::INTERFACE_ID_TYPE iid, void** inter) override;
    int setChannelProfile(rtc::CHANNEL_PROFILE_TYPE profile) override {
        return m_channel->setChannelProfile(profile);
    }
    int setClientRole(rtc::CLIENT_ROLE_TYPE role) override { return m_channel->setClientRole(role); }
    int setAudioProfile(rtc::AUDIO_PROFILE_TYPE profile, rtc::AUDIO_SCENARIO_TYPE scenario) override {
        return m_channel->setAudioProfile(profile, scenario);
    }
    int joinChannel(const char* token, const char* channelId, const char* info, rtc::uid_t uid) override {
        return m_channel->joinChannel(token, channelId, info, uid);
    }
    int leaveChannel() override { return m_channel->leaveChannel(); }
    int renewToken(const char* token) override { return m_channel->renewToken(token); }

private:
    ~SimulatedRtcEngine() override = default;
    std::shared_ptr<ChannelSimulation> m_channel;
};

}  // namespace agora::standin
