// QxrtcWrapperImpl: the vendor adapter that runs the line on the in-house engine of
// libqxrtc-audio-win. It creates and initialises the engine, applies the stored devices and mute
// states, joins and leaves the room, switches echo cancellation and noise suppression through the
// engine's JSON parameters, asks the engine to push the room to the studio's stream URL after every
// successful join, turns the engine's events into the vendor interface's signals, and mixes the
// capture thread's music into every recorded microphone frame.
//
// Threads: the orchestrator calls every operation on the main thread. The engine raises its events
// on its own threads (WebSocket service, message, volume-indication timer; onLeaveChannel on the
// caller of leaveChannel) and hands frames to onRecordAudioFrame on its audio capture thread; the
// signals emitted there reach the orchestrator queued. A change of the recorded format restarts the
// capture thread from the main thread (queued there), so the audio thread never waits for the
// capture worker; until the worker has taken the new format no music is mixed. m_stateMutex guards
// the device ids and mute states (the audio thread reads the recording's mute state); m_joinMutex
// guards what the event threads need of the last join (the id asked for and the push settings).
// The push is the one engine call made from an event thread: it borrows the engine through
// UseEngine, and a release first takes the engine out of reach (TakeEngine), waiting for a push
// under way, so no event thread can call an engine that is being released.
#pragma once

#include <qxrtc/qxrtc.h>

#include <QByteArray>
#include <QMap>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#include "wrapper/vendors/i_line_manufacturer_impl.h"

class QxrtcWrapperImpl : public ILineManufacturerImpl,
                         public qxrtc::IRtcEngineEventHandler,
                         public qxrtc::IAudioFrameObserver {
    Q_OBJECT
public:
    using EngineFactory = qxrtc::IRtcEngine* (*)();

    // `createEngine` gives the engine at Init; the library's export unless a test lends its own.
    explicit QxrtcWrapperImpl(EngineFactory createEngine = &createQxRtcEngine);
    ~QxrtcWrapperImpl() override;

    // Vendor interface; main thread.
    void SetVacAudioDevice(int type, const QString& deviceId, const QString& deviceName) override;
    void SetAudioDevice(int type, const QString& deviceId, const QString& deviceName) override;
    void MuteAudioDevice(int type, bool muted) override;
    void Init() override;
    void UnInit() override;
    void JoinChannel(const QString& token, const QString& channelId, const QString& uname,
                     const QString& uid) override;
    void LeaveChannel() override;
    void EnableAec(bool enabled) override;
    void EnableNs(bool enabled) override;

    // Engine events; the engine's threads (see the header paragraph).
    void onWarning(int warn, const char* msg) override;
    void onError(int err, const char* msg) override;
    void onJoinChannelSuccess(uint64_t uid, uint64_t elapsed) override;
    void onLeaveChannel() override;
    void onUserJoined(uint64_t uid, uint64_t elapsed) override;
    void onUserOffline(uint64_t uid, int reason) override;
    void onAudioVolumeIndication(const qxrtc::SpeakerVolume* speakers, uint32_t speakerCount) override;
    void onRPSAddSuccess() override;
    void onRPSRemoveSuccess() override;
    void onRPSError(int err) override;

    // Frame callbacks; the engine's audio capture and render threads.
    bool onRecordAudioFrame(qxrtc::RtcAudioFrame& frame) override;
    bool onPlaybackAudioFrame(qxrtc::RtcAudioFrame& frame) override;

private:
    // What the push after a join needs; taken on the main thread at the join.
    struct PushSettings {
        QByteArray url;
        int bitRate = 0;
        int sampleRate = 0;
        int channel = 0;
        int volIndicateType = 0;
    };

    void InitAVDevices();
    void SetupAudioDeviceMuteState(int type);
    // WebSocket service thread, after every successful join.
    void SetStreamUrl();
    // Main thread, queued by onRecordAudioFrame.
    void ReleaseEngine();
    // Main thread: the engine, no longer in the event threads' reach, once none of them is in a call
    // on it; null when there is none. The caller releases it.
    qxrtc::IRtcEngine* TakeEngine();
    // Event threads: the engine for one call, null once a release has begun; EndEngineUse after the
    // call when it was not null.
    qxrtc::IRtcEngine* UseEngine();
    void EndEngineUse();
    QString JoinUid();

    const EngineFactory m_createEngine;
    // Written on the main thread at Init/UnInit, read on the engine's event threads too (through
    // UseEngine).
    std::atomic<qxrtc::IRtcEngine*> m_engine{nullptr};
    std::mutex m_engineUseMutex;  // guards m_engineUsers and the taking of m_engine
    std::condition_variable m_engineUnused;
    int m_engineUsers = 0;  // event-thread calls on the engine under way
    bool m_initialised = false;
    // A standard lock, so that ThreadSanitizer sees it (Debian's Qt is not instrumented).
    mutable std::shared_mutex m_stateMutex;  // guards the three members below
    QMap<int, bool> m_muteStates;
    QString m_playoutDeviceId;
    QString m_recordingDeviceId;
    std::mutex m_joinMutex;  // guards the two members below
    QString m_joinUid;
    PushSettings m_push;
};
