// AgoraWrapperImpl: the line on the other vendor's SDK. Operations run on the main thread, events on
// the SDK's event thread, frames on its audio thread (see the header).
#include "wrapper/vendors/agora_wrapper_impl.h"

#include <util/base.h>

#include <QMetaObject>
#include <QReadLocker>
#include <QWriteLocker>
#include <cstdio>

#include "wrapper/shell/context_parameter.h"
#include "wrapper/vendors/music_mixer.h"
#include "wrapper/vendors/qx_audio_in_worker.h"

namespace {

// Ample for the texts formatted here: the longest, the recording mute with two "false" values, has
// 53 characters.
constexpr int kParameterTextSize = 512;
// Sent when the engine is set up and again before each join.
constexpr char kAgcOff[] = "{\"che.audio.enable.agc\":false}";

// Passing null for %s is undefined behaviour, so SDK strings go through here before they are
// logged.
const char* Text(const char* text) { return text != nullptr ? text : ""; }

// Gives the JSON literals; formatting the bool with %d would write the numbers 1 and 0 instead.
const char* TrueFalse(bool value) { return value ? "true" : "false"; }

// Logs at LOG_DEBUG, which lies above kLogOutputLevel, so LogHandler drops this text unless that
// limit is raised. The casts make the bit rates match %u.
void LogRtcStat(const agora::rtc::RtcStats& stats) {
    blog(LOG_DEBUG,
         "QXINFO:AgoraWrapperImpl logRtcStat stat"
         "\n\tduration: %u"
         "\n\ttxBytes: %u"
         "\n\trxBytes: %u"
         "\n\ttxKBitRate: %u"
         "\n\trxKBitRate: %u"
         "\n\ttxAudioKBitRate: %u"
         "\n\trxAudioKBitRate: %u"
         "\n\tuserCount: %u"
         "\n\tcpuAppUsage: %f"
         "\n\tcpuTotalUsage: %f",
         stats.duration, stats.txBytes, stats.rxBytes, static_cast<unsigned int>(stats.txKBitRate),
         static_cast<unsigned int>(stats.rxKBitRate), static_cast<unsigned int>(stats.txAudioKBitRate),
         static_cast<unsigned int>(stats.rxAudioKBitRate), stats.userCount, stats.cpuAppUsage,
         stats.cpuTotalUsage);
}

}  // namespace

AgoraWrapperImpl::AgoraWrapperImpl() = default;

AgoraWrapperImpl::~AgoraWrapperImpl() {
    // No SDK thread may call into this object once its members start to go.
    ReleaseEngine();
}

// Lets go of the engine without emitting a signal, unlike UnInit, and without looking at
// m_initialised. Clearing the pointer makes a second call skip the engine part.
void AgoraWrapperImpl::ReleaseEngine() {
    if (m_engine != nullptr) {
        m_engine->leaveChannel();
        m_engine->release(false);
        m_engine = nullptr;
    }
    m_deviceManager.reset();
    QWriteLocker locker(&m_lock);
    m_parameters.reset();
}

// Returns a copy made under the mutex, because SDK callbacks read the id on the event thread while
// JoinChannel may be replacing it on the main thread.
QString AgoraWrapperImpl::StoredUid() {
    std::lock_guard locker(m_joinMutex);
    return m_uid;
}

QString AgoraWrapperImpl::StoredToken() {
    std::lock_guard locker(m_joinMutex);
    return m_token;
}

// Takes the line's own "appId" parameter first and otherwise the studio's binary id as lowercase
// hex, two digits per byte: 0A FF becomes "0aff". If both are empty, no engine is created and
// SigInited reports false.
void AgoraWrapperImpl::Init() {
    int build = 0;
    const char* version = getAgoraRtcEngineVersion(&build);
    blog(LOG_INFO, "QXINFO:AgoraWrapperImpl Init version: %s, build: %d", Text(version), build);
    QString appId = GetLineParameter("appId").toString();
    if (appId.isEmpty()) {
        appId = QString::fromLatin1(ContextParameter::Instance().agora_app_id().toHex());
    }
    if (!m_initialised && !appId.isEmpty()) {
        m_engine = createAgoraRtcEngine();
        if (m_engine == nullptr) {
            blog(LOG_ERROR, "QXERR:AgoraWrapperImpl Init createAgoraRtcEngine failed");
        } else {
            // Must stay alive until initialize() returns, because the context holds just a pointer
            // into it.
            const QByteArray appIdText = appId.toUtf8();
            agora::rtc::RtcEngineContext context;
            context.eventHandler = this;
            context.appId = appIdText.constData();
            m_initialised = m_engine->initialize(context) == 0;
            if (!m_initialised) {
                blog(LOG_ERROR, "QXERR:AgoraWrapperImpl Init initialize failed");
                // Dropping the engine here leaves the adapter as it was before, so a later Init
                // can try again.
                m_engine->release(false);
                m_engine = nullptr;
            } else {
                m_engine->disableVideo();
                InitAVDevices();
            }
        }
    }
    // Emitted on every path. A repeated Init on a working engine creates nothing and reports true
    // again.
    emit SigInited(m_initialised);
}

// Applies to the new engine what was chosen before it existed: SetAudioDevice stores the ids even
// without a device manager, and MuteAudioDevice stores the mute state. Then it sets up volume
// reports and the audio frame callbacks.
void AgoraWrapperImpl::InitAVDevices() {
    blog(LOG_INFO, "QXINFO:AgoraWrapperImpl InitAVDevices");
    QString recordingId;
    QString playoutId;
    {
        QReadLocker locker(&m_lock);
        recordingId = m_recordingDeviceId;
        playoutId = m_playoutDeviceId;
    }
    m_deviceManager = std::make_unique<DeviceManager>();
    if (m_engine != nullptr &&
        m_deviceManager->queryInterface(m_engine, agora::rtc::AGORA_IID_AUDIO_DEVICE_MANAGER)) {
        // An empty id means that no device has been chosen, so the SDK keeps its own choice.
        if (!recordingId.isEmpty()) {
            (*m_deviceManager)->setRecordingDevice(recordingId.toUtf8().constData());
        }
        if (!playoutId.isEmpty()) {
            (*m_deviceManager)->setPlaybackDevice(playoutId.toUtf8().constData());
        }
    }
    {
        // m_parameters is created, used and reset under the write lock, so no other holder of the
        // lock sees it half set up.
        QWriteLocker locker(&m_lock);
        m_parameters = std::make_unique<EngineParameter>();
        if (m_parameters->queryInterface(m_engine, agora::rtc::AGORA_IID_RTC_ENGINE_PARAMETER)) {
            (*m_parameters)->setParameters(kAgcOff);
            char text[kParameterTextSize];
            // Gives {"interval":500,"smooth":3,"vad":0}: a volume report every 500 ms, or two a
            // second.
            std::snprintf(text, sizeof(text), "{\"interval\":%d,\"smooth\":%d,\"vad\":%d}", 500, 3, 0);
            (*m_parameters)->setObject("che.audio.volume_indication", text);
        }
    }
    agora::util::AutoPtr<agora::media::IMediaEngine> mediaEngine;
    if (mediaEngine.queryInterface(m_engine, agora::rtc::AGORA_IID_MEDIA_ENGINE)) {
        // From here on the SDK passes its audio frames to this object, which is how
        // onRecordAudioFrame gets to add music to the recording.
        mediaEngine->registerAudioFrameObserver(this);
    }
    // Type 1 is the recording device; this carries a mute requested before Init over to the new
    // engine.
    SetupAudioDeviceMuteState(1);
    mediaEngine.reset();
}

// Applies the stored state again, unmuted if none was stored. Since it goes through
// MuteAudioDevice, it also emits SigMuteAudioDeviceResult, during Init and on each join with an
// engine.
void AgoraWrapperImpl::SetupAudioDeviceMuteState(int type) {
    bool muted = false;
    {
        // The read lock must be gone before MuteAudioDevice asks for the write lock; holding both
        // on one thread would deadlock.
        QReadLocker locker(&m_lock);
        muted = m_muteStates.value(type, false);
    }
    blog(LOG_INFO, "QXINFO:AgoraWrapperImpl SetupAudioDeviceMuteState type: %d, muted: %d", type,
         muted ? 1 : 0);
    MuteAudioDevice(type, muted);
}

// Device ids and mute states are kept, so a later Init can apply them to its new engine.
// SigUnInited is emitted even when nothing was initialised, so the caller gets an answer either
// way.
void AgoraWrapperImpl::UnInit() {
    blog(LOG_INFO, "QXINFO:AgoraWrapperImpl UnInit");
    if (m_initialised) {
        if (m_engine != nullptr) {
            blog(LOG_INFO, "QXINFO:AgoraWrapperImpl UnInit cleanup agoraEngine");
            // The channel is left before the engine goes, and the pointer is cleared so that later
            // calls take their branches without an engine.
            m_engine->leaveChannel();
            m_engine->release(false);
            m_engine = nullptr;
        }
        blog(LOG_INFO, "QXINFO:AgoraWrapperImpl uninitAVDevices");
        m_deviceManager.reset();
        {
            QWriteLocker locker(&m_lock);
            m_parameters.reset();
        }
        m_initialised = false;
    }
    emit SigUnInited();
}

// A result of 0 means that the SDK has accepted the request, not that the channel is joined: the
// outcome then comes through onJoinChannelSuccess or onError. Without an engine, or when the call
// is refused, failure is emitted at once.
void AgoraWrapperImpl::JoinChannel(const QString& token, const QString& channelId, const QString& uname,
                                   const QString& uid) {
    blog(LOG_INFO, "QXINFO:AgoraWrapperImpl::JoinChannel channelId: %s, uid: %s",
         channelId.toUtf8().constData(), uid.toUtf8().constData());
    {
        // Stored before the SDK call, because onError and onRequestToken may read the id and token
        // on the event thread before joinChannel returns.
        std::lock_guard locker(m_joinMutex);
        m_channelId = channelId;
        m_token = token;
        m_uid = uid;
        m_uname = uname;
    }
    if (m_engine != nullptr) {
        // Profile, role and audio profile are set before joining; the SDK does not accept a new
        // channel profile while in a channel.
        m_engine->setChannelProfile(agora::rtc::CHANNEL_PROFILE_LIVE_BROADCASTING);
        m_engine->setClientRole(agora::rtc::CLIENT_ROLE_BROADCASTER);
        m_engine->setAudioProfile(agora::rtc::AUDIO_PROFILE_MUSIC_HIGH_QUALITY,
                                  agora::rtc::AUDIO_SCENARIO_DEFAULT);
        SetupAudioDeviceMuteState(1);
        bool numeric = false;
        // "123" gives 123, while "abc", an empty text or 4294967296 fails and gives 0. For 0 the
        // SDK picks an id itself, so onJoinChannelSuccess can report another id than the one asked
        // for.
        agora::rtc::uid_t numericUid = uid.toUInt(&numeric, 10);
        if (!numeric) {
            numericUid = 0;
        }
        {
            QWriteLocker locker(&m_lock);
            // Two checks: the holder must exist, and the interface inside it must have been
            // obtained.
            if (m_parameters && *m_parameters) {
                (*m_parameters)->setParameters(kAgcOff);
            }
        }
        const QByteArray tokenText = token.toUtf8();
        const QByteArray channelText = channelId.toUtf8();
        // An empty token is passed as null, the SDK's form for joining without one.
        const int result = m_engine->joinChannel(token.isEmpty() ? nullptr : tokenText.constData(),
                                                 channelText.constData(), nullptr, numericUid);
        blog(LOG_INFO, "QXINFO:AgoraWrapperImpl joinChannel: %d", result);
        if (result == 0) {
            return;
        }
    }
    emit SigJoinedChannel(false, uid);
}

// With a result of 0 the answer follows from onLeaveChannel; otherwise failure is emitted here, so
// a request does not go unanswered for lack of an engine.
void AgoraWrapperImpl::LeaveChannel() {
    if (m_engine != nullptr) {
        const int result = m_engine->leaveChannel();
        blog(LOG_INFO, "QXINFO:AgoraWrapperImpl leaveChannel: %d", result);
        if (result == 0) {
            return;
        }
    }
    emit SigLeavedChannel(false);
}

void AgoraWrapperImpl::SetUserRole(int role) {
    if (m_engine == nullptr) {
        return;
    }
    // Checked before the cast, so that a number outside the two roles, such as 0, is logged and
    // does not reach the SDK.
    if (role == agora::rtc::CLIENT_ROLE_BROADCASTER || role == agora::rtc::CLIENT_ROLE_AUDIENCE) {
        m_engine->setClientRole(static_cast<agora::rtc::CLIENT_ROLE_TYPE>(role));
    } else {
        blog(LOG_INFO, "QXINFO:AgoraWrapperImpl SetUserRole invalid role: %d", role);
    }
}

void AgoraWrapperImpl::SetNewToken(const QString& token) {
    blog(LOG_INFO, "QXINFO:AgoraWrapperImpl SetNewToken");
    if (m_engine != nullptr) {
        m_engine->renewToken(token.toUtf8().constData());
        // Keeps the stored token current, since a later SigRequestToken from onError or
        // onRequestToken carries it. Without an engine the new token is not stored.
        std::lock_guard locker(m_joinMutex);
        m_token = token;
    }
}

// Type 1 is recording and 2 is playback. An empty id or "disabled" changes nothing, so the device
// in use stays; "default" gets an extra log line and is then handled like any other id.
void AgoraWrapperImpl::SetAudioDevice(int type, const QString& deviceId, const QString& deviceName) {
    if (deviceId.isEmpty()) {
        return;
    }
    const QByteArray id = deviceId.toUtf8();
    blog(LOG_INFO, "QXINFO:AgoraWrapperImpl SetAudioDevice type: %d, device_id: %s", type, id.constData());
    if (deviceId == "disabled") {
        return;
    }
    if (deviceId == "default") {
        blog(LOG_INFO, "QXINFO:AgoraWrapperImpl GetDefaultAudioDeviceInfo isinput: %d, name: %s, id: %s",
             type == 1 ? 1 : 0, deviceName.toUtf8().constData(), id.constData());
    }
    QString recordingId;
    QString playoutId;
    {
        QReadLocker locker(&m_lock);
        recordingId = m_recordingDeviceId;
        playoutId = m_playoutDeviceId;
    }
    if (type != 1 && type != 2) {
        return;
    }
    // Choosing the stored device again makes no SDK call.
    if (deviceId == (type == 1 ? recordingId : playoutId)) {
        return;
    }
    bool called = false;
    int result = 0;
    {
        // The id is stored even without a device manager, and InitAVDevices applies it once there
        // is an engine.
        QWriteLocker locker(&m_lock);
        (type == 1 ? m_recordingDeviceId : m_playoutDeviceId) = deviceId;
        if (m_deviceManager && *m_deviceManager) {
            result = type == 1 ? (*m_deviceManager)->setRecordingDevice(id.constData())
                               : (*m_deviceManager)->setPlaybackDevice(id.constData());
            called = true;
        }
    }
    // Logged after unlocking; the flag keeps a result from being reported when the SDK was not
    // called.
    if (called) {
        blog(LOG_INFO,
             type == 1 ? "QXINFO:AgoraWrapperImpl SetAudioDevice setRecordingDevice result: %d, success: %d, "
                         "device_id: %s"
                       : "QXINFO:AgoraWrapperImpl SetAudioDevice setPlaybackDevice result: %d, success: %d, "
                         "device_id: %s",
             result, result == 0 ? 1 : 0, id.constData());
    }
}

// Types 1 and 2 are ordinary devices and follow SetAudioDevice's rules; type 3 names the source of
// the capture worker and does not touch the SDK's devices.
void AgoraWrapperImpl::SetVacAudioDevice(int type, const QString& deviceId, const QString& deviceName) {
    blog(LOG_INFO, "QXINFO:AgoraWrapperImpl SetVacAudioDevice type: %d, device_id: %s", type,
         deviceId.toUtf8().constData());
    if (type == 1 || type == 2) {
        SetAudioDevice(type, deviceId, deviceName);
    } else if (type == 3 && !deviceId.isEmpty()) {
        m_captureWorker->setDeviceId(deviceId, deviceName);
    }
}

// Stores the state first, then applies it if the engine's parameters are there. Types other than 1
// and 2 are stored and logged with result -1, but emit no signal.
void AgoraWrapperImpl::MuteAudioDevice(int type, bool muted) {
    blog(LOG_INFO, "QXINFO:AgoraWrapperImpl MuteAudioDevice type: %d, muted: %d", type, muted ? 1 : 0);
    {
        QWriteLocker locker(&m_lock);
        m_muteStates[type] = muted;
        if (type == 1) {
            // An atomic copy for the audio thread, so that onRecordAudioFrame need not wait for
            // m_lock, which is held here during SDK calls.
            m_recordMuted.store(muted);
        }
    }
    int result = -1;
    if (type == 1) {
        {
            QWriteLocker locker(&m_lock);
            // Without m_parameters the stored state counts as success; a holder without an
            // interface gives an error code and is reported as failure.
            result = 0;
            if (m_parameters) {
                char text[kParameterTextSize];
                // Muting gives {"rtc.audio.mute_me":true,"che.audio.mute_me":true}; both keys
                // always get the same value.
                std::snprintf(text, sizeof(text), "{\"rtc.audio.mute_me\":%s,\"che.audio.mute_me\":%s}",
                              TrueFalse(muted), TrueFalse(muted));
                result =
                    *m_parameters ? (*m_parameters)->setParameters(text) : -agora::rtc::ERR_NOT_INITIALIZED;
            }
        }
        emit SigMuteAudioDeviceResult(true, muted, result == 0);
    } else if (type == 2) {
        {
            QWriteLocker locker(&m_lock);
            result = 0;
            if (m_parameters) {
                result = *m_parameters ? (*m_parameters)->setBool("rtc.audio.mute_peers", muted)
                                       : -agora::rtc::ERR_NOT_INITIALIZED;
            }
        }
        // Emitted after unlocking: a direct receiver may call back into this adapter.
        emit SigMuteAudioDeviceResult(false, muted, result == 0);
    }
    blog(LOG_INFO, "QXINFO:AgoraWrapperImpl MuteAudioDevice type: %d, muted: %d, result: %d", type,
         muted ? 1 : 0, result);
}

void AgoraWrapperImpl::onWarning(int warn, const char* msg) {
    blog(LOG_WARNING, "QXWARN:AgoraWrapperImpl onWarning warn:%d, msg:%s", warn, Text(msg));
}

void AgoraWrapperImpl::onError(int err, const char* msg) {
    blog(LOG_ERROR, "QXERROR:AgoraWrapperImpl onError err:%d, msg:%s", err, Text(msg));
    // An invalid app id, channel name or token means that the join has failed, so it is answered
    // with the id stored by JoinChannel. An expired token asks for a new one; other errors are
    // just logged.
    switch (err) {
        case agora::rtc::ERR_INVALID_APP_ID:
        case agora::rtc::ERR_INVALID_CHANNEL_NAME:
        case agora::rtc::ERR_INVALID_TOKEN:
            emit SigJoinedChannel(false, StoredUid());
            break;
        case agora::rtc::ERR_TOKEN_EXPIRED:
            emit SigRequestToken(StoredToken());
            break;
        default:
            break;
    }
}

void AgoraWrapperImpl::onJoinChannelSuccess(const char* channel, agora::rtc::uid_t uid, int elapsed) {
    blog(LOG_INFO, "QXINFO:AgoraWrapperImpl onJoinChannelSuccess channel:%s, uid:%u, elapsed:%d",
         Text(channel), uid, elapsed);
    // Reports the id the SDK joined with, which differs from the requested text when that was not
    // a number.
    emit SigJoinedChannel(true, QString::number(uid));
}

// Emits the same signal as a first join, so receivers can get success more than once for one
// JoinChannel.
void AgoraWrapperImpl::onRejoinChannelSuccess(const char* channel, agora::rtc::uid_t uid, int elapsed) {
    blog(LOG_INFO, "QXINFO:AgoraWrapperImpl onRejoinChannelSuccess channel:%s, uid:%u, elapsed:%d",
         Text(channel), uid, elapsed);
    emit SigJoinedChannel(true, QString::number(uid));
}

void AgoraWrapperImpl::onLeaveChannel(const agora::rtc::RtcStats& stats) {
    blog(LOG_INFO, "QXINFO:AgoraWrapperImpl onLeaveChannel");
    LogRtcStat(stats);
    emit SigLeavedChannel(true);
}

void AgoraWrapperImpl::onUserJoined(agora::rtc::uid_t uid, int elapsed) {
    // Widened from unsigned 32 bits, so ids above 2147483647 stay positive.
    emit SigUserArrive(static_cast<qint64>(uid));
    blog(LOG_INFO, "QXINFO:AgoraWrapperImpl onUserJoined uid:%u, elapsed:%d", uid, elapsed);
}

void AgoraWrapperImpl::onUserOffline(agora::rtc::uid_t uid, agora::rtc::USER_OFFLINE_REASON_TYPE reason) {
    // The reason goes to the log but not into the signal, so receivers cannot tell a user who quit
    // from one whose connection dropped.
    emit SigUserLeave(static_cast<qint64>(uid));
    blog(LOG_INFO, "QXINFO:AgoraWrapperImpl onUserOffline uid:%u, reason:%d", uid, static_cast<int>(reason));
}

void AgoraWrapperImpl::onLastmileQuality(int quality) {
    blog(LOG_INFO, "QXINFO:AgoraWrapperImpl onLastmileQuality quality: %d", quality);
}

// This callback brings no token, so the stored one is sent; onTokenPrivilegeWillExpire gets its
// token from the SDK, and null becomes empty there.
void AgoraWrapperImpl::onRequestToken() {
    blog(LOG_INFO, "QXINFO:AgoraWrapperImpl onRequestToken");
    emit SigRequestToken(StoredToken());
}

void AgoraWrapperImpl::onTokenPrivilegeWillExpire(const char* token) {
    blog(LOG_INFO, "QXINFO:AgoraWrapperImpl onTokenPrivilegeWillExpire");
    emit SigRequestToken(QString::fromUtf8(Text(token)));
}

void AgoraWrapperImpl::onAudioQuality(agora::rtc::uid_t uid, int quality, unsigned short delay,
                                      unsigned short lost) {
    // 1 and 2 are the SDK's two best grades; 0, for unknown, is logged here.
    if (quality == 1 || quality == 2) {
        return;
    }
    blog(LOG_INFO, "---------------------------------");
    blog(LOG_INFO,
         "QXINFO:AgoraWrapperImpl onAudioQuality\n\t uid: %u\n\t quality: %d\n\t delay: %u\n\t lost: %u\n",
         uid, quality, static_cast<unsigned int>(delay), static_cast<unsigned int>(lost));
}

void AgoraWrapperImpl::onRtcStats(const agora::rtc::RtcStats& stats) {
    blog(LOG_DEBUG, "QXINFO:AgoraWrapperImpl onRtcStats");
    LogRtcStat(stats);
}

void AgoraWrapperImpl::onNetworkQuality(agora::rtc::uid_t uid, int txQuality, int rxQuality) {
    // Unlike in onAudioQuality, 0 counts as good here. Both directions must be good to stay
    // silent: 1 for sending and 3 for receiving is logged.
    auto good = [](int quality) { return quality >= 0 && quality <= 2; };
    if (good(txQuality) && good(rxQuality)) {
        return;
    }
    blog(LOG_INFO, "QXINFO:AgoraWrapperImpl onNetworkQuality uid: %u, txQuality: %d, rxQuality: %d", uid,
         txQuality, rxQuality);
}

void AgoraWrapperImpl::onAudioVolumeIndication(const agora::rtc::AudioVolumeInfo* speakers,
                                               unsigned int speakerNumber, int totalVolume) {
    blog(LOG_DEBUG, "QXINFO:AgoraWrapperImpl onAudioVolumeIndication speakerNum: %u, totalVol: %d",
         speakerNumber, totalVolume);
    if (speakers == nullptr) {
        return;
    }
    for (unsigned int i = 0; i < speakerNumber; ++i) {
        blog(LOG_DEBUG, "QXINFO:AgoraWrapperImpl onAudioVolumeIndication uid: %u, vol: %u", speakers[i].uid,
             speakers[i].volume);
        // One signal per speaker, with the id as text; an empty list emits nothing.
        emit SigAudioVolumeIndication(QString::number(speakers[i].uid), speakers[i].volume);
    }
}

void AgoraWrapperImpl::onAudioDeviceStateChanged(const char* deviceId, int deviceType, int deviceState) {
    if (deviceId == nullptr) {
        return;
    }
    blog(LOG_INFO,
         "QXINFO:AgoraWrapperImpl onAudioDeviceStateChanged deviceId: %s, deviceType: %d, devicdState: %d",
         deviceId, deviceType, deviceState);
}

// Runs on the SDK's audio thread and hands over the recorded buffer itself, so that music can be
// mixed into it in place. It returns true on every path, so the frame stays in use even when
// nothing was mixed.
bool AgoraWrapperImpl::onRecordAudioFrame(agora::media::AudioFrame& audioFrame) {
    // A frame without audio says nothing about the recorded format: it must not restart the capture.
    if (audioFrame.buffer == nullptr || audioFrame.samples <= 0 || audioFrame.channels <= 0) {
        return true;
    }
    // While the recording is muted the frame is left alone, so no music is added to it.
    if (m_recordMuted.load()) {
        return true;
    }
    MixCapturedMusic("AgoraWrapperImpl", static_cast<int16_t*>(audioFrame.buffer), audioFrame.samples,
                     audioFrame.channels, audioFrame.samplesPerSec);
    return true;
}

// The remaining observer callbacks accept their frames unchanged; only recorded frames are worked
// on.
bool AgoraWrapperImpl::onPlaybackAudioFrame(agora::media::AudioFrame&) { return true; }

bool AgoraWrapperImpl::onMixedAudioFrame(agora::media::AudioFrame&) { return true; }

bool AgoraWrapperImpl::onPlaybackAudioFrameBeforeMixing(agora::rtc::uid_t, agora::media::AudioFrame&) {
    return true;
}
