// QuexonRtcEngineImpl is the one engine object of the SDK: the public IRtcEngine, the receiver of the
// Janus client's events (RtcEventHandler) and of the peer-connection side's requests (PcEngineLink).
// It joins and leaves rooms, asks the dispatch service for servers, and reconnects by itself through a
// message thread (a Timer ticking every 300 ms) that handles at most one queued message per tick.
//
// Threads: public operations on the application's threads; retries on the message thread; gateway
// events on the WebSocket service thread; peer-connection requests on the RTC thread "rtc_thread".
// One mutex, m_joinMutex, guards the join state (room, user, servers, counters, kick mark, failed
// gateways, push settings, dispatch index); m_msgMutex guards the message slot. Neither is held while
// the application's handler, the signalling client or the RTC thread is called. The calls that open
// and close the signalling connection come from the application's thread (join, leave) and the message
// thread (retries); m_connectionMutex makes them take turns. No callback and no other thread takes it,
// so waiting for the WebSocket service thread while holding it cannot deadlock. Every join, leave,
// release and retry attempt starts a new session number; work begun under an older one (a retry whose
// line was left meanwhile, a dispatch answer, a queued reconnect of a connection already replaced) stops
// at its next step, so nothing connects, publishes or reports after a leave. The audio operations
// (quexon_rtc_engine_audio.cpp) hand device and processing work to the RTC thread and run the volume
// indication on the timer thread "VolumeIndication"; the audio threads reach the engine only through
// the frame relay, which reads atomics.
#pragma once

#include <rtc_base/thread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "qxrtc/qxrtc.h"
#include "sdk/engine/audio_device_watch.h"
#include "sdk/engine/audio_frame_gate.h"
#include "sdk/engine/dispatch_settings.h"
#include "sdk/engine/pc_engine_link.h"
#include "sdk/engine/pc_factory.h"
#include "sdk/engine/peer_connection_manager.h"
#include "sdk/engine/qx_log_sink.h"
#include "sdk/engine/volume_indicator.h"
#include "sdk/signal/quexon_rtc_signal.h"
#include "sdk/signal/rtc_event_handler.h"
#include "sdk/signal/timer.h"
#include "sdk/webrtc-ext/rtc_audio_observer_proxy.h"

namespace qxrtc {

namespace test {
struct EngineProbe;
}

class QuexonRtcEngineImpl final : public IRtcEngine, public RtcEventHandler, public PcEngineLink {
public:
    // Message kinds of the message thread.
    enum MessageKind : int {
        QX_RTC_RECONNECT = 0,
        QX_RTC_JOINCHANNEL = 1,
    };

    // The process-wide engine, created when there is none. Called from one application thread.
    static QuexonRtcEngineImpl* instance();
    // The process-wide engine or null; any thread.
    static QuexonRtcEngineImpl* current();

    // IRtcEngine, application threads.
    int initialize(const EngineContext& context) override;
    int release() override;
    int setLogFile(const char* filePath) override;
    int setLogFilter(uint32_t filter) override;
    int setAudioProfile(int profile) override;
    int joinChannel(const char* channelId, uint64_t uid) override;
    int leaveChannel() override;
    int muteLocalAudioStream(bool mute) override;
    int muteAllRemoteAudioStreams(bool mute) override;
    int muteRemoteAudioStream(uint64_t uid, bool mute) override;
    int enabelAudioVolumeIndication(int intervalMs, int smooth) override;
    int registerAudioFrameObserver(IAudioFrameObserver* observer) override;
    int setParameters(const char* parameters) override;
    const char* getVersion() override;
    int playoutDevices() override;
    int recordingDevices() override;
    int playoutDeviceName(uint16_t index, char* name, char* guid) override;
    int recordingDeviceName(uint16_t index, char* name, char* guid) override;
    int setPlayoutDevice(uint16_t index) override;
    int setPlayoutDevice(const char* deviceId) override;
    int setRecordingDevice(uint16_t index) override;
    int setRecordingDevice(const char* deviceId) override;
    int addPushRtmpStreamUrl(const RtmpStreamConfig& config) override;
    int removePushRtmpStreamUrl() override;

    // RtcEventHandler, WebSocket service thread.
    void onPublisherJoined(std::uint64_t handleId, std::uint64_t feedId) override;
    void onPublisherRemoteJsep(JanusHandle handle, const Json::Value& jsep) override;
    void subscriberHandleRemoteJsep(std::uint64_t handleId, std::uint64_t feedId, std::string display,
                                    const Json::Value& jsep) override;
    void onLeaving(std::uint64_t handleId, std::uint64_t feedId, std::string display) override;
    void onJoinSuccess(std::uint64_t handleId) override;
    void onSignalConnected() override;
    void onSignalClosed() override;
    void onSignalError(int code) override;
    void onSignalWarning(int code) override;
    void onRPSAddSuccess() override;
    void onRPSRemoveSuccess() override;
    void onRPSError(int code) override;
    void onRPSReceiveUrl(std::string url) override;
    void onRPSVolIndicateType(int type) override;

    // PcEngineLink, RTC thread (userOffline: WebSocket service thread).
    bool publisherCreateOffer(uint64_t handleId, const webrtc::SessionDescriptionInterface* offer) override;
    bool subscriberCreateAnswer(uint64_t handleId,
                                const webrtc::SessionDescriptionInterface* answer) override;
    bool trickleCandidate(uint64_t handleId, const webrtc::IceCandidateInterface* candidate) override;
    bool trickleCandidateComplete(uint64_t handleId) override;
    void reconnect() override;
    void userOffline(uint64_t feedId, int reason) override;

    // Any thread: queues a message for the current session unless one is already waiting.
    void notifyMsgThread(int kind);

    // The peer-connection factory and its audio modules; null before initialize. Application threads.
    const PcFactory* pcFactory() const { return m_pcFactory.get(); }

    // What the audio frame relay calls, or null for nothing to do; audio threads.
    IAudioFrameObserver* frameRelayTarget() { return m_frameGate.active(); }

private:
    friend struct test::EngineProbe;

    // A queued message and the session it was raised in.
    struct Message {
        int kind;
        uint64_t session;
    };

    QuexonRtcEngineImpl();
    ~QuexonRtcEngineImpl() override;

    // Logging.
    void setupDefaultLog();
    void replaceLogSink();
    void removeLogSink();

    // Message thread.
    void startMsgThread();
    void stopMsgThread();
    void msgThreadTick();
    void notifyMsgThread(int kind, uint64_t session);
    void retryToConnect(uint64_t session);
    // Application thread: returns once no message is being handled (at once on the message thread).
    void waitForMessageHandling();

    // Any thread: the session is still the current one and the line is wanted.
    bool isCurrent(uint64_t session);

    // Discovery for `session`: the caller's thread (join) or the message thread (retries).
    void requestRtcServer(uint64_t session);
    void onRtcServerResponseInternal(const std::string& body, uint64_t session);
    void onRequestRtcFailure(uint64_t session);

    // Connects unless `session` has ended; the check and the connect are one step against a leave.
    void doConnection(const std::string& signalIp, int signalPort, const std::string& channelId, uint64_t uid,
                      uint64_t session);
    void closeInternal();

    IRtcEngineEventHandler* handler() const { return m_eventHandler.load(); }

    // Audio (quexon_rtc_engine_audio.cpp). The switches wait for the RTC thread to apply them.
    void setEnableAec(bool enabled);
    void setEnableNs(bool enabled);
    // Back to the reference values (join, leave); applied again when a handle's media comes up.
    void resetRequestedProcessing();
    void restoreRequestedProcessing();
    // Volume-indication timer thread.
    void volumeIndicationTask();
    // Application thread (initialize): the watch over PulseAudio devices, when the device module uses it.
    std::unique_ptr<AudioDeviceWatch> startDeviceWatch();
    // The kept PulseAudio device ids; null without the device watch.
    const AudioDeviceIds* deviceIds() const;
    // Application threads; waits for the RTC thread. True once a device with that GUID was selected.
    bool selectDeviceById(const char* deviceId, bool recording);

    inline static std::atomic<QuexonRtcEngineImpl*> s_instance{nullptr};

    static constexpr int m_connectLostRetries = 9;
    static constexpr int m_joinFailRetries = 3;
    static constexpr int m_msgInterval = 300;
    static constexpr int m_dispatchEndpointCount = 2;

    const DispatchSettings m_dispatch;

    std::atomic<bool> m_isInit{false};
    std::atomic<IRtcEngineEventHandler*> m_eventHandler{nullptr};
    AudioFrameGate m_frameGate;  // the application's observer and the playout mute
    std::atomic<bool> m_isConnecting{false};
    std::atomic<bool> m_isRetryEnabled{false};
    std::atomic<bool> m_isJoined{false};
    std::atomic<int> m_maxAverageBitrate{128000};

    // Audio settings, written by the application's threads.
    static constexpr bool m_aecReference = false;
    static constexpr bool m_nsReference = false;
    std::atomic<bool> m_aecRequested{false};  // set through setParameters since the last join or leave
    std::atomic<bool> m_nsRequested{false};
    std::atomic<bool> m_localMuted{false};  // the local track is disabled
    VolumeIndicator m_volumeIndicator;

    // The join state.
    std::mutex m_joinMutex;
    std::string m_appId;
    std::string m_roomId;  // non-empty while in a channel
    std::string m_channelId;
    uint64_t m_uid = 0;
    uint64_t m_publisherHandleId = 0;
    std::string m_signalServerIp;
    std::string m_stunServerIp;
    int m_signalServerPort = 0;
    int m_stunServerPort = 0;
    std::set<std::string> m_failedSignalIps;
    int m_retryCount = 0;
    uint64_t m_session = 0;  // bumped by every join, leave, release and retry attempt
    bool m_isKicked = false;
    int m_dispatchIndex = 0;
    std::string m_pushUrl;
    int m_pushBitRate = 128000;
    int m_pushSampleRate = 48000;
    int m_pushChannel = 1;
    int m_pushVolIndicateType = 1;

    // The message slot.
    std::mutex m_msgMutex;
    std::condition_variable m_msgIdle;  // signalled when a message has been handled
    std::deque<Message> m_msgQueue;     // at most one entry
    bool m_msgBusy = false;             // a message is being handled
    std::thread::id m_msgThreadId;      // the thread handling it
    Timer m_msgTimer;

    std::mutex m_connectionMutex;  // one connect, reconnect or close of the signalling client at a time

    // Owned parts, created by initialize; the destructor ends them from the last to the first.
    std::unique_ptr<QxLogSink> m_logSink;
    std::unique_ptr<QuexonRtcSignal> m_rtcSignal;
    std::unique_ptr<rtc::Thread> m_rtcThread;
    std::unique_ptr<PcFactory> m_pcFactory;
    std::unique_ptr<RtcAudioObserverProxy> m_observerProxy;  // attached to the processing module
    std::unique_ptr<PeerConnectionManager> m_pcManager;
    Timer m_volumeTimer;                              // runs volumeIndicationTask; stopped first
    std::unique_ptr<AudioDeviceWatch> m_deviceWatch;  // with the PulseAudio device module only
};

}  // namespace qxrtc
