// The other vendor's RTC engine interface, as tandrel32 uses it: the engine, its audio device manager
// and parameter interfaces, the event handler and the two exported functions.
//
// This library stands in for the vendor's closed SDK: a simulated channel with the same operations and
// events. Events reach the handler on the SDK's own event thread ("agora_events"), never on the
// caller's thread; operations may be called from any one application thread.
#pragma once

#include <cstdint>

#define AGORA_API extern "C" __attribute__((visibility("default")))

namespace agora {
namespace rtc {

using uid_t = unsigned int;

enum INTERFACE_ID_TYPE {
    AGORA_IID_AUDIO_DEVICE_MANAGER = 1,
    AGORA_IID_RTC_ENGINE_PARAMETER = 3,
    AGORA_IID_MEDIA_ENGINE = 4,
};

enum ERROR_CODE_TYPE {
    ERR_OK = 0,
    ERR_FAILED = 1,
    ERR_INVALID_ARGUMENT = 2,
    ERR_NOT_READY = 3,
    ERR_REFUSED = 5,
    ERR_NOT_INITIALIZED = 7,
    ERR_JOIN_CHANNEL_REJECTED = 17,
    ERR_INVALID_APP_ID = 101,
    ERR_INVALID_CHANNEL_NAME = 102,
    ERR_TOKEN_EXPIRED = 109,
    ERR_INVALID_TOKEN = 110,
};

enum CHANNEL_PROFILE_TYPE {
    CHANNEL_PROFILE_COMMUNICATION = 0,
    CHANNEL_PROFILE_LIVE_BROADCASTING = 1,
};

enum CLIENT_ROLE_TYPE {
    CLIENT_ROLE_BROADCASTER = 1,
    CLIENT_ROLE_AUDIENCE = 2,
};

enum AUDIO_PROFILE_TYPE {
    AUDIO_PROFILE_DEFAULT = 0,
    AUDIO_PROFILE_SPEECH_STANDARD = 1,            // 32 kHz mono
    AUDIO_PROFILE_MUSIC_STANDARD = 2,             // 48 kHz mono
    AUDIO_PROFILE_MUSIC_STANDARD_STEREO = 3,      // 48 kHz stereo
    AUDIO_PROFILE_MUSIC_HIGH_QUALITY = 4,         // 48 kHz mono
    AUDIO_PROFILE_MUSIC_HIGH_QUALITY_STEREO = 5,  // 48 kHz stereo
};

enum AUDIO_SCENARIO_TYPE {
    AUDIO_SCENARIO_DEFAULT = 0,
    AUDIO_SCENARIO_CHATROOM_ENTERTAINMENT = 1,
    AUDIO_SCENARIO_EDUCATION = 2,
    AUDIO_SCENARIO_GAME_STREAMING = 3,
    AUDIO_SCENARIO_SHOWROOM = 4,
};

enum USER_OFFLINE_REASON_TYPE {
    USER_OFFLINE_QUIT = 0,
    USER_OFFLINE_DROPPED = 1,
    USER_OFFLINE_BECOME_AUDIENCE = 2,
};

struct RtcStats {
    unsigned int duration = 0;      // seconds in the channel
    unsigned int txBytes = 0;       // bytes sent
    unsigned int rxBytes = 0;       // bytes received
    unsigned short txKBitRate = 0;  // send bit rate, kbit/s
    unsigned short rxKBitRate = 0;  // receive bit rate, kbit/s
    unsigned short txAudioKBitRate = 0;
    unsigned short rxAudioKBitRate = 0;
    unsigned int userCount = 0;  // users in the channel, this one included
    double cpuAppUsage = 0;      // percent
    double cpuTotalUsage = 0;    // percent
};

struct AudioVolumeInfo {
    uid_t uid = 0;            // 0 is the local user
    unsigned int volume = 0;  // 0 to 255
};

class IRtcEngineEventHandler {
public:
    virtual ~IRtcEngineEventHandler() {}

    virtual void onWarning(int warn, const char* msg) {
        (void)warn;
        (void)msg;
    }
    virtual void onError(int err, const char* msg) {
        (void)err;
        (void)msg;
    }
    virtual void onJoinChannelSuccess(const char* channel, uid_t uid, int elapsed) {
        (void)channel;
        (void)uid;
        (void)elapsed;
    }
    virtual void onRejoinChannelSuccess(const char* channel, uid_t uid, int elapsed) {
        (void)channel;
        (void)uid;
        (void)elapsed;
    }
    virtual void onLeaveChannel(const RtcStats& stats) { (void)stats; }
    virtual void onUserJoined(uid_t uid, int elapsed) {
        (void)uid;
        (void)elapsed;
    }
    virtual void onUserOffline(uid_t uid, USER_OFFLINE_REASON_TYPE reason) {
        (void)uid;
        (void)reason;
    }
    virtual void onLastmileQuality(int quality) { (void)quality; }
    virtual void onRequestToken() {}
    virtual void onTokenPrivilegeWillExpire(const char* token) { (void)token; }
    virtual void onAudioQuality(uid_t uid, int quality, unsigned short delay, unsigned short lost) {
        (void)uid;
        (void)quality;
        (void)delay;
        (void)lost;
    }
    virtual void onRtcStats(const RtcStats& stats) { (void)stats; }
    virtual void onNetworkQuality(uid_t uid, int txQuality, int rxQuality) {
        (void)uid;
        (void)txQuality;
        (void)rxQuality;
    }
    virtual void onAudioVolumeIndication(const AudioVolumeInfo* speakers, unsigned int speakerNumber,
                                         int totalVolume) {
        (void)speakers;
        (void)speakerNumber;
        (void)totalVolume;
    }
    virtual void onAudioDeviceStateChanged(const char* deviceId, int deviceType, int deviceState) {
        (void)deviceId;
        (void)deviceType;
        (void)deviceState;
    }
};

struct RtcEngineContext {
    IRtcEngineEventHandler* eventHandler = nullptr;  // borrowed until release
    const char* appId = nullptr;                     // UTF-8
    void* context = nullptr;                         // unused on this platform
};

// An interface obtained with queryInterface; the caller gives it back with release().
class IInterface {
public:
    virtual void release() = 0;

protected:
    virtual ~IInterface() {}
};

class IAudioDeviceManager : public IInterface {
public:
    virtual int setRecordingDevice(const char* deviceId) = 0;
    virtual int setPlaybackDevice(const char* deviceId) = 0;
};

class IRtcEngineParameter : public IInterface {
public:
    // A JSON object of parameter keys and values, for example {"che.audio.enable.agc":false}.
    virtual int setParameters(const char* parameters) = 0;
    virtual int setObject(const char* key, const char* value) = 0;
    virtual int setBool(const char* key, bool value) = 0;
};

class IRtcEngine {
public:
    virtual int initialize(const RtcEngineContext& context) = 0;
    // Ends every thread of the engine and frees it; no event follows.
    virtual void release(bool sync = false) = 0;
    virtual int disableVideo() = 0;
    // Fills `inter` with a new interface the caller releases; 0 on success.
    virtual int queryInterface(INTERFACE_ID_TYPE iid, void** inter) = 0;
    virtual int setChannelProfile(CHANNEL_PROFILE_TYPE profile) = 0;
    virtual int setClientRole(CLIENT_ROLE_TYPE role) = 0;
    virtual int setAudioProfile(AUDIO_PROFILE_TYPE profile, AUDIO_SCENARIO_TYPE scenario) = 0;
    // 0 when the join was started; the outcome arrives as onJoinChannelSuccess or onError.
    virtual int joinChannel(const char* token, const char* channelId, const char* info, uid_t uid) = 0;
    virtual int leaveChannel() = 0;
    virtual int renewToken(const char* token) = 0;

protected:
    virtual ~IRtcEngine() {}
};

}  // namespace rtc
}  // namespace agora

// A new engine, or null.
AGORA_API agora::rtc::IRtcEngine* createAgoraRtcEngine();
// The SDK's version text; `build` (when not null) receives the build number.
AGORA_API const char* getAgoraRtcEngineVersion(int* build);
