// The public interface of libqxrtc-audio-win, the in-house RTC audio SDK: the one export that gives the
// engine, the engine's operations, the event handler and the audio frame observer the application
// implements, and the plain records that travel with them. It is the only SDK header an application
// includes. Operations run synchronously on the caller's thread; events arrive on the engine's own
// threads (named beside each callback) and, for onLeaveChannel, on the thread that called leaveChannel.
// Text crosses as zero-terminated UTF-8, ids as unsigned 64-bit integers, audio as 16-bit samples.
#pragma once

#include <cstdint>

#define QXRTC_API __attribute__((visibility("default")))

namespace qxrtc {

// Results of the IRtcEngine operations that return an int.
enum ResultCode : int {
    kResultOk = 0,                // success; for an asynchronous operation, the request was started
    kResultFailed = -1,           // already joined, not in a channel, device refused, unknown user, ...
    kResultInvalidArgument = -4,  // null id, index out of range, parameters not JSON, empty push URL,
                                  // volume-indication interval not positive
    kResultNotAvailable = -18,    // no device module, local track or signalling client; null device id
    kResultNotInitialized = -19,  // initialize has not succeeded
};

// Codes carried by onError, onWarning and onRPSError.
enum EventCode : int {
    kErrorNoNetwork = 5,         // onError: the join found no dispatch answer ("no network")
    kErrorCreateRoom = 14,       // onError: the gateway's room differs ("Fail to create room")
    kWarningSignal = 2001,       // onWarning: a publisher with the same id was destroyed
    kWarningKicked = 2002,       // onWarning: the gateway sent "being kicked"
    kPushErrorInitFailed = 400,  // onRPSError: the gateway could not start the push
    kPushErrorSendFailed = 401,  // onRPSError: sending to the RTMP server failed
    kPushErrorAddRefused = 402,  // onRPSError: the gateway refused the push
};

class IRtcEngineEventHandler;

// Argument of initialize.
struct EngineContext {
    IRtcEngineEventHandler* eventHandler;  // the application's handler; not null; not owned
    const char* appId;                     // application id; not null; copied by initialize
};

// One entry of a volume indication.
struct SpeakerVolume {
    uint64_t uid;    // 0 for the local user, else the remote user's id
    uint8_t volume;  // smoothed level, 0 (silent) to 249
};

// A 10 ms frame of recorded or played audio; the observer may change the samples in place.
struct RtcAudioFrame {
    int32_t samplesPerChannel;  // samples per channel in this frame
    int32_t sampleBytes;        // bytes per sample, always 2
    int32_t channelCount;       // 1 or 2
    int32_t sampleRate;         // Hz
    int16_t* data;              // samplesPerChannel x channelCount samples, interleaved
};

// Argument of addPushRtmpStreamUrl.
struct RtmpStreamConfig {
    const char* url;          // RTMP URL; null counts as empty
    int32_t bitRate;          // kept by the engine
    int32_t sampleRate;       // kept by the engine
    int32_t channel;          // kept by the engine
    int32_t volIndicateType;  // volume-indication type, sent to the gateway
};

// Implemented by the application; every callback has an empty default. Text is valid during the call only.
class IRtcEngineEventHandler {
public:
    virtual ~IRtcEngineEventHandler() = default;

    // WebSocket service thread; kWarningSignal or kWarningKicked.
    virtual void onWarning(int /*warn*/, const char* /*message*/) {}
    // Message thread (kErrorNoNetwork) or WebSocket service thread (kErrorCreateRoom).
    virtual void onError(int /*error*/, const char* /*message*/) {}
    // WebSocket service thread; uid is the id the gateway confirmed.
    virtual void onJoinChannelSuccess(uint64_t /*uid*/, uint64_t /*elapsedMs*/) {}
    // The thread that called leaveChannel, before leaveChannel returns; the leave's last step, so the
    // handler may join again from inside it.
    virtual void onLeaveChannel() {}
    // WebSocket service thread.
    virtual void onUserJoined(uint64_t /*uid*/, uint64_t /*elapsedMs*/) {}
    // WebSocket service thread; reason is always 0.
    virtual void onUserOffline(uint64_t /*uid*/, int /*reason*/) {}
    // Message thread; once per series of failed reconnection attempts.
    virtual void onConnectionLost() {}
    // Volume-indication timer thread; at most 9 entries, also 0; the array is the engine's.
    virtual void onAudioVolumeIndication(const SpeakerVolume* /*speakers*/, uint32_t /*speakerCount*/) {}
    // WebSocket service thread.
    virtual void onRPSAddSuccess() {}
    // WebSocket service thread.
    virtual void onRPSRemoveSuccess() {}
    // WebSocket service thread; one of the kPushError codes.
    virtual void onRPSError(int /*code*/) {}
};

// Implemented by the application to see and change the audio; results are ignored by the engine.
class IAudioFrameObserver {
public:
    // The device module's capture thread, once per 10 ms frame, after processing, before encoding.
    virtual bool onRecordAudioFrame(RtcAudioFrame& frame) = 0;
    // The device module's render thread, once per 10 ms frame, before it is played.
    virtual bool onPlaybackAudioFrame(RtcAudioFrame& frame) = 0;

protected:
    ~IAudioFrameObserver() = default;  // the engine never deletes an observer
};

// The engine. One per process, owned by the library: obtained from createQxRtcEngine, destroyed by release.
class IRtcEngine {
protected:
    virtual ~IRtcEngine() = default;  // first slot; only release destroys the engine

public:
    // 0, kResultFailed, kResultInvalidArgument (null handler or application id).
    virtual int initialize(const EngineContext& context) = 0;
    // 0 (the engine no longer exists) or kResultNotInitialized. Only on the application's own threads
    // (also inside onLeaveChannel there): on any of the engine's threads, that is inside any other
    // callback, it is refused with kResultFailed and a log line, because it would stop the thread it
    // runs on.
    virtual int release() = 0;
    // 0, or kResultFailed for a null path or a file that cannot be opened (the log stays where it was).
    // Any state.
    virtual int setLogFile(const char* filePath) = 0;
    // 0x0000 off, 0x0008 critical, 0x000C error, 0x000E warning, 0x000F info, 0x080F debug; else
    // kResultFailed. Any state.
    virtual int setLogFilter(uint32_t filter) = 0;
    // 1: 32 kbit/s, 2: 64 kbit/s, anything else 128 kbit/s Opus. Any state.
    virtual int setAudioProfile(int profile) = 0;
    // Starts a join; the outcome arrives as onJoinChannelSuccess or onError.
    virtual int joinChannel(const char* channelId, uint64_t uid) = 0;
    // Answered by onLeaveChannel on the calling thread before it returns; after it nothing of the line
    // reconnects, publishes or reports a join. Inside a callback: carried out on the message thread
    // (onConnectionLost, onError) and on the volume-indication thread, with onLeaveChannel raised there;
    // refused with kResultFailed and a log line on the WebSocket service thread (onJoinChannelSuccess,
    // onUserJoined, ...) and on the audio threads (the frame observer), where it would have to wait for
    // its own thread. Leave from another thread then.
    virtual int leaveChannel() = 0;
    virtual int muteLocalAudioStream(bool mute) = 0;
    virtual int muteAllRemoteAudioStreams(bool mute) = 0;
    virtual int muteRemoteAudioStream(uint64_t uid, bool mute) = 0;
    // onAudioVolumeIndication every intervalMs while joined, smooth clamped to 0 ... 10; replaces an
    // earlier indication. An interval of 0 or less is refused with kResultInvalidArgument and leaves the
    // current indication as it is.
    virtual int enabelAudioVolumeIndication(int intervalMs, int smooth) = 0;
    // Null stops the frames. Any state.
    virtual int registerAudioFrameObserver(IAudioFrameObserver* observer) = 0;
    // JSON text, e.g. {"apm.aec":true,"apm.ns":false}.
    virtual int setParameters(const char* parameters) = 0;
    // "1.1.1"; static text, any state.
    virtual const char* getVersion() = 0;
    // Device counts, or kResultNotAvailable / kResultNotInitialized.
    virtual int playoutDevices() = 0;
    virtual int recordingDevices() = 0;
    // name and guid are buffers of 128 bytes each.
    virtual int playoutDeviceName(uint16_t index, char* name, char* guid) = 0;
    virtual int recordingDeviceName(uint16_t index, char* name, char* guid) = 0;
    virtual int setPlayoutDevice(uint16_t index) = 0;
    // deviceId is the device's GUID text as recordingDeviceName/playoutDeviceName report it.
    virtual int setPlayoutDevice(const char* deviceId) = 0;
    virtual int setRecordingDevice(uint16_t index) = 0;
    virtual int setRecordingDevice(const char* deviceId) = 0;
    // After the join succeeded; the result arrives as onRPSAddSuccess or onRPSError.
    virtual int addPushRtmpStreamUrl(const RtmpStreamConfig& config) = 0;
    virtual int removePushRtmpStreamUrl() = 0;
};

}  // namespace qxrtc

// The library's only export: the process-wide engine, created on the first call and after a release.
extern "C" QXRTC_API qxrtc::IRtcEngine* createQxRtcEngine();
