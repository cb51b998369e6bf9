// AgoraWrapperImpl: the vendor adapter that runs the line on the other vendor's RTC SDK
// (agora_rtc_sdk). It creates and initialises the engine for an audio-only live broadcast, applies
// the stored devices and mute states, joins and leaves, renews tokens, switches the client role,
// turns the SDK's events into the vendor interface's signals, and mixes the capture thread's music
// into every recorded microphone frame.
//
// Threads: the orchestrator calls every operation on the main thread. The SDK raises its events on
// its own event thread and hands frames to onRecordAudioFrame on its audio thread; the signals
// emitted there reach the orchestrator queued. A change of the recorded format restarts the capture
// thread from the main thread (queued there), so the audio thread never waits for the capture worker;
// until the worker has taken the new format no music is mixed. The lock of ILineManufacturerImpl
// guards the devices, mute states and the parameter holder (the audio thread reads the recording's
// mute state from an atomic copy instead); m_joinMutex guards the stored join
// arguments, which the event thread reads.
#pragma once

#include <QMap>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

#include "agora/auto_ptr.h"
#include "agora/media_engine.h"
#include "agora/rtc_engine.h"
#include "wrapper/vendors/i_line_manufacturer_impl.h"

class AgoraWrapperImpl : public ILineManufacturerImpl,
                         public agora::rtc::IRtcEngineEventHandler,
                         public agora::media::IAudioFrameObserver {
    Q_OBJECT
public:
    AgoraWrapperImpl();
    ~AgoraWrapperImpl() override;

    // Vendor interface; main thread.
    void SetVacAudioDevice(int type, const QString& deviceId, const QString& deviceName) override;
    void SetAudioDevice(int type, const QString& deviceId, const QString& deviceName) override;
    void MuteAudioDevice(int type, bool muted) override;
    void Init() override;
    void UnInit() override;
    void JoinChannel(const QString& token, const QString& channelId, const QString& uname,
                     const QString& uid) override;
    void LeaveChannel() override;
    void SetUserRole(int role) override;
    void SetNewToken(const QString& token) override;

    // SDK events; the SDK's event thread.
    void onWarning(int warn, const char* msg) override;
    void onError(int err, const char* msg) override;
    void onJoinChannelSuccess(const char* channel, agora::rtc::uid_t uid, int elapsed) override;
    void onRejoinChannelSuccess(const char* channel, agora::rtc::uid_t uid, int elapsed) override;
    void onLeaveChannel(const agora::rtc::RtcStats& stats) override;
    void onUserJoined(agora::rtc::uid_t uid, int elapsed) override;
    void onUserOffline(agora::rtc::uid_t uid, agora::rtc::USER_OFFLINE_REASON_TYPE reason) override;
    void onLastmileQuality(int quality) override;
    void onRequestToken() override;
    void onTokenPrivilegeWillExpire(const char* token) override;
    void onAudioQuality(agora::rtc::uid_t uid, int quality, unsigned short delay,
                        unsigned short lost) override;
    void onRtcStats(const agora::rtc::RtcStats& stats) override;
    void onNetworkQuality(agora::rtc::uid_t uid, int txQuality, int rxQuality) override;
    void onAudioVolumeIndication(const agora::rtc::AudioVolumeInfo* speakers, unsigned int speakerNumber,
                                 int totalVolume) override;
    void onAudioDeviceStateChanged(const char* deviceId, int deviceType, int deviceState) override;

    // Frame callbacks; the SDK's audio thread.
    bool onRecordAudioFrame(agora::media::AudioFrame& audioFrame) override;
    bool onPlaybackAudioFrame(agora::media::AudioFrame& audioFrame) override;
    bool onMixedAudioFrame(agora::media::AudioFrame& audioFrame) override;
    bool onPlaybackAudioFrameBeforeMixing(agora::rtc::uid_t uid,
                                          agora::media::AudioFrame& audioFrame) override;

private:
    using DeviceManager = agora::util::AutoPtr<agora::rtc::IAudioDeviceManager>;
    using EngineParameter = agora::util::AutoPtr<agora::rtc::IRtcEngineParameter>;

    void InitAVDevices();
    void SetupAudioDeviceMuteState(int type);
    void ReleaseEngine();
    QString StoredUid();
    QString StoredToken();

    agora::rtc::IRtcEngine* m_engine = nullptr;
    std::unique_ptr<DeviceManager> m_deviceManager;
    std::unique_ptr<EngineParameter> m_parameters;  // guarded by m_lock
    bool m_initialised = false;
    QMap<int, bool> m_muteStates;  // guarded by m_lock
    QString m_playoutDeviceId;     // guarded by m_lock
    QString m_recordingDeviceId;   // guarded by m_lock
    std::mutex m_joinMutex;        // guards the four join arguments below
    QString m_channelId;
    QString m_token;
    QString m_uid;
    QString m_uname;
    // Mirror of m_muteStates[1] for the audio thread, which must not wait on the main thread's lock.
    std::atomic<bool> m_recordMuted{false};
};
