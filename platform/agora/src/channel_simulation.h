// ChannelSimulation: the simulated channel behind the stand-in engine and its interfaces.
//
// It keeps the engine's state (initialised, joining or joined, channel, uid, token, remote users,
// parameters), raises the handler's events on the event thread "agora_events", runs the send path
// (AudioSender, thread "agora_audio") while joined, and takes run-time commands from the control FIFO
// (thread "agora_control"). Every operation is written to the call log.
//
// Operations come from the application's threads; m_stateMutex guards the state and is never held
// while a handler or the frame observer runs. The engine and each interface share one instance, so an
// interface released after the engine still finds it (and answers ERR_NOT_INITIALIZED).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "agora/media_engine.h"
#include "agora/rtc_engine.h"
#include "audio_sender.h"
#include "call_log.h"
#include "control_channel.h"
#include "event_loop.h"
#include "standin_settings.h"

namespace agora::standin {

class ChannelSimulation final {
public:
    ChannelSimulation() = default;
    ~ChannelSimulation();
    ChannelSimulation(const ChannelSimulation&) = delete;
    ChannelSimulation& operator=(const ChannelSimulation&) = delete;

    int initialize(const rtc::RtcEngineContext& context);
    // Ends the threads; no event follows. Further operations answer ERR_NOT_INITIALIZED; the call
    // log stays open until the last interface is gone.
    void shutdown();

    int disableVideo();
    int queryInterface(int iid);
    void releaseInterface(int iid);
    int setChannelProfile(int profile);
    int setClientRole(int role);
    int setAudioProfile(int profile, int scenario);
    int joinChannel(const char* token, const char* channelId, const char* info, rtc::uid_t uid);
    int leaveChannel();
    int renewToken(const char* token);

    int setRecordingDevice(const char* deviceId);
    int setPlaybackDevice(const char* deviceId);
    int setParameters(const char* parameters);
    int setObject(const char* key, const char* value);
    int setBool(const char* key, bool value);
    int registerAudioFrameObserver(media::IAudioFrameObserver* observer);

private:
    using Clock = std::chrono::steady_clock;
    enum class State { Idle, Joining, Joined };

    void record(const std::string& name, std::initializer_list<std::string> args = {});
    // Event thread only: calls the handler, without any lock held.
    void deliver(const std::function<void(rtc::IRtcEngineEventHandler&)>& event);
    void finishJoin(uint64_t generation);
    void volumeTick(uint64_t generation);
    void startVolumeTicksLocked();
    void execute(const std::string& command);
    rtc::RtcStats statsLocked() const;
    int elapsedSinceJoinLocked() const;
    int guardLocked(const std::string& failure) const;

    StandinSettings m_settings;  // set by initialize before any thread starts
    CallLog m_callLog;
    EventLoop m_events{"agora_events"};
    AudioSender m_audio;
    ControlChannel m_control;
    std::mutex m_audioMutex;  // serialises starting and stopping the send path

    mutable std::mutex m_stateMutex;
    bool m_initialized = false;                        // guarded by m_stateMutex
    bool m_released = false;                           // guarded by m_stateMutex
    rtc::IRtcEngineEventHandler* m_handler = nullptr;  // guarded by m_stateMutex
    State m_state = State::Idle;                       // guarded by m_stateMutex
    uint64_t m_generation = 0;                         // bumped by every join, leave and release
    uint64_t m_volumeGeneration = 0;                   // the join whose volume ticks run
    std::string m_channel;
    std::string m_token;
    rtc::uid_t m_uid = 0;
    std::map<rtc::uid_t, unsigned int> m_users;  // remote uid -> volume
    int m_profileRate = 48000;
    int m_profileChannels = 1;
    int m_volumeIntervalMs = 0;
    Clock::time_point m_joinCalled;
    Clock::time_point m_joinedAt;
};

}  // namespace agora::standin
