// QxrtcWrapperImpl: the line on the in-house engine. Operations run on the main thread, events on the
// engine's threads, frames on its audio threads (see the header).
#include "wrapper/vendors/qxrtc_wrapper_impl.h"

#include <util/base.h>

#include <QMetaObject>
#include <QUrl>
#include <algorithm>

#include "wrapper/shell/context_parameter.h"
#include "wrapper/vendors/music_mixer.h"
#include "wrapper/vendors/qx_audio_in_worker.h"

namespace {

constexpr int kHighestAudioProfile = 3;
constexpr int kVolumeIntervalMs = 500;
constexpr int kVolumeSmooth = 3;

// A null pointer given to a %s conversion is undefined behaviour, so the engine's texts pass
// through here before they are logged.
const char* Text(const char* text) { return text != nullptr ? text : ""; }

// Besides the log, EnableAec and EnableNs put this word into their JSON, where a boolean has to be
// spelled true or false and not 1 or 0.
const char* TrueFalse(bool value) { return value ? "true" : "false"; }

// Lines built by substitution first, then logged as they stand.
void LogText(int level, const QString& text) { blog(level, "%s", text.toUtf8().constData()); }

// The user id as the engine takes it: an unsigned 64-bit decimal number, else 0.
uint64_t NumericUid(const QString& uid) {
    // The digit check comes first because toULongLong alone would also accept surrounding spaces
    // or a plus sign. "12345" passes, while "12a" and " 5" give 0.
    if (uid.isEmpty() || !std::all_of(uid.begin(), uid.end(), [](QChar c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    bool ok = false;
    const qulonglong value = uid.toULongLong(&ok, 10);
    // Digits alone can still overflow: "18446744073709551616" is one above the 64-bit maximum, so
    // ok is false and the result is 0.
    return ok ? value : 0;
}

// The stream URL as it may be logged: an RTMP URL carries the stream key in its path or query.
QByteArray LoggableUrl(const QByteArray& url) {
    // User info is removed along with the path, query and fragment, so that a login written into
    // the URL stays out of the log too. What remains is the scheme, host and port.
    return QUrl(QString::fromUtf8(url))
        .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString()
        .toUtf8();
}

}  // namespace

QxrtcWrapperImpl::QxrtcWrapperImpl(EngineFactory createEngine) : m_createEngine(createEngine) {}

QxrtcWrapperImpl::~QxrtcWrapperImpl() {
    // No engine thread may call into this object once its members start to go; nobody listens now.
    blockSignals(true);
    // leaveChannel can raise onLeaveChannel on this very thread, which is why the signals are
    // blocked before this call and not after it.
    ReleaseEngine();
}

// Leaves the room and releases the engine without emitting SigUnInited, unlike UnInit. It does not
// look at m_initialised, and without an engine it only clears that flag.
void QxrtcWrapperImpl::ReleaseEngine() {
    if (qxrtc::IRtcEngine* engine = TakeEngine()) {
        engine->leaveChannel();
        engine->release();
    }
    m_initialised = false;
}

// Clears the pointer first and waits second: from then on UseEngine returns null, so the user
// count can only fall. With one push under way the count is 1, the wait gives up the mutex, and
// EndEngineUse brings the count to 0 and wakes this thread. It must not be called between
// UseEngine and EndEngineUse on the same thread, as the wait would never end.
qxrtc::IRtcEngine* QxrtcWrapperImpl::TakeEngine() {
    std::unique_lock locker(m_engineUseMutex);
    qxrtc::IRtcEngine* engine = m_engine.exchange(nullptr);
    m_engineUnused.wait(locker, [this] { return m_engineUsers == 0; });
    return engine;
}

qxrtc::IRtcEngine* QxrtcWrapperImpl::UseEngine() {
    // m_engine is atomic, yet reading it and raising the count must be one step under the mutex.
    // Otherwise TakeEngine could run between the two, see no users and let the engine be released
    // while this caller still holds the pointer.
    std::lock_guard locker(m_engineUseMutex);
    qxrtc::IRtcEngine* engine = m_engine;
    if (engine != nullptr) {
        ++m_engineUsers;
    }
    return engine;
}

void QxrtcWrapperImpl::EndEngineUse() {
    {
        std::lock_guard locker(m_engineUseMutex);
        --m_engineUsers;
    }
    m_engineUnused.notify_all();
}

// Returns a copy made under the lock, because the next JoinChannel may replace the id on the main
// thread while an event thread still uses this one.
QString QxrtcWrapperImpl::JoinUid() {
    std::lock_guard locker(m_joinMutex);
    return m_joinUid;
}

// Creates and initialises the engine unless that has already been done, then reports the state
// through SigInited in every case. A second call on a running engine creates nothing and reports
// true; an empty app id or a failed creation reports false.
void QxrtcWrapperImpl::Init() {
    // The line's own parameter wins; the studio's context is asked only when that parameter is
    // empty.
    QString appId = GetLineParameter("appId").toString();
    if (appId.isEmpty()) {
        appId = ContextParameter::Instance().qx_rtc_sdk_app_id();
    }
    if (!m_initialised && !appId.isEmpty()) {
        qxrtc::IRtcEngine* engine = m_createEngine();
        if (engine == nullptr) {
            blog(LOG_ERROR, "QXERR:QxrtcWrapperImpl Init createqxrtcRtcEngine failed");
        } else {
            // The pointer is published before initialize, so a failure below has to take it back
            // before the engine is released.
            m_engine = engine;
            blog(LOG_INFO, "QXINFO:QxrtcWrapperImpl Init version: %s", Text(engine->getVersion()));
            // The context holds a bare pointer into this byte array, so the array must be a named
            // local that outlives the initialize call.
            const QByteArray appIdText = appId.toUtf8();
            const qxrtc::EngineContext context{static_cast<qxrtc::IRtcEngineEventHandler*>(this),
                                               appIdText.constData()};
            const int result = engine->initialize(context);
            m_initialised = result == 0;
            if (result != 0) {
                blog(LOG_ERROR, "QXERR:QxrtcWrapperImpl Init initialize failed");
                // The result is not needed, as the local variable still holds the engine. The call
                // puts the engine out of the event threads' reach and waits for a push under way
                // before release.
                TakeEngine();
                engine->release();
            } else {
                InitAVDevices();
            }
        }
    }
    emit SigInited(m_initialised);
}

// Applies what was chosen before the engine existed: SetAudioDevice stores a device id even
// without an engine, and this is where it takes effect. An empty id leaves the engine's own device
// in place.
void QxrtcWrapperImpl::InitAVDevices() {
    blog(LOG_INFO, "QXINFO:QxrtcWrapperImpl InitAVDevices");
    QString recordingId;
    QString playoutId;
    {
        // The ids are copied so that the lock is not held during the engine calls; the audio
        // thread needs the same mutex for each frame.
        std::shared_lock locker(m_stateMutex);
        recordingId = m_recordingDeviceId;
        playoutId = m_playoutDeviceId;
    }
    if (qxrtc::IRtcEngine* engine = m_engine) {
        if (!recordingId.isEmpty()) {
            engine->setRecordingDevice(recordingId.toUtf8().constData());
        }
        if (!playoutId.isEmpty()) {
            engine->setPlayoutDevice(playoutId.toUtf8().constData());
        }
        engine->enabelAudioVolumeIndication(kVolumeIntervalMs, kVolumeSmooth);
        // From here on the engine can deliver frames to onRecordAudioFrame.
        engine->registerAudioFrameObserver(static_cast<qxrtc::IAudioFrameObserver*>(this));
    }
    // Type 1 is the recording side. This also emits SigMuteAudioDeviceResult, so during Init that
    // signal comes before SigInited.
    SetupAudioDeviceMuteState(1);
}

// Sends the stored mute state to the engine again; a type that was never set counts as not muted.
// The shared lock has to end before MuteAudioDevice, which takes the same mutex exclusively and
// would otherwise deadlock.
void QxrtcWrapperImpl::SetupAudioDeviceMuteState(int type) {
    bool muted = false;
    {
        std::shared_lock locker(m_stateMutex);
        muted = m_muteStates.value(type, false);
    }
    blog(LOG_INFO, "QXINFO:QxrtcWrapperImpl SetupAudioDeviceMuteState type: %d, muted: %d", type,
         muted ? 1 : 0);
    MuteAudioDevice(type, muted);
}

// Emits SigUnInited even when nothing was initialised. The device ids and mute states stay stored,
// so a later Init creates a new engine and applies the devices and the recording mute again.
void QxrtcWrapperImpl::UnInit() {
    blog(LOG_INFO, "QXINFO:QxrtcWrapperImpl UnInit");
    if (m_initialised) {
        if (qxrtc::IRtcEngine* engine = TakeEngine()) {
            blog(LOG_INFO, "QXINFO:QxrtcWrapperImpl UnInit cleanup qxrtcEngine");
            engine->leaveChannel();
            engine->release();
        }
        blog(LOG_INFO, "QXINFO:QxrtcWrapperImpl uninitAVDevices");
        m_initialised = false;
    }
    emit SigUnInited();
}

// A result of 0 only means that the engine accepted the request; the outcome then arrives through
// onJoinChannelSuccess or onError. Without an engine, or when the request is refused, the failure
// is signalled here at once.
void QxrtcWrapperImpl::JoinChannel(const QString&, const QString& channelId, const QString&,
                                   const QString& uid) {
    blog(LOG_INFO, "QXINFO:QxrtcWrapperImpl::JoinChannel channelId: %s, uid: %s",
         channelId.toUtf8().constData(), uid.toUtf8().constData());
    // The studio's values as they are now: the push runs on the engine's thread, which must not read
    // the context (main thread only) or the configuration while they change.
    PushSettings push;
    push.url = ContextParameter::Instance().qx_channel_stream_url().toUtf8();
    push.bitRate = GetLineParameter("bitRate").toInt();
    push.sampleRate = GetLineParameter("sampleRate").toInt();
    push.channel = GetLineParameter("channel").toInt();
    push.volIndicateType = GetLineParameter("volIndicateType").toInt();
    {
        // Both values are stored before joinChannel is called, because the engine's threads may
        // need them before that call returns: onError reads the id and SetStreamUrl the push
        // settings.
        std::lock_guard locker(m_joinMutex);
        m_joinUid = uid;
        m_push = push;
    }
    if (qxrtc::IRtcEngine* engine = m_engine) {
        engine->setAudioProfile(kHighestAudioProfile);
        SetupAudioDeviceMuteState(1);
        const int result = engine->joinChannel(channelId.toUtf8().constData(), NumericUid(uid));
        blog(LOG_INFO, "QXINFO:QxrtcWrapperImpl joinChannel: %d", result);
        if (result == 0) {
            return;
        }
    }
    emit SigJoinedChannel(false, uid);
}

// As with joining, 0 means the confirmation comes from onLeaveChannel, which signals true. Without
// an engine or on a refusal, false is signalled here.
void QxrtcWrapperImpl::LeaveChannel() {
    if (qxrtc::IRtcEngine* engine = m_engine) {
        const int result = engine->leaveChannel();
        blog(LOG_INFO, "QXINFO:QxrtcWrapperImpl leaveChannel: %d", result);
        if (result == 0) {
            return;
        }
    }
    emit SigLeavedChannel(false);
}

// Type 1 selects the recording device and type 2 the playout device. An empty id, "disabled",
// another type or the id already stored changes nothing; "default" is only logged in addition and
// then handled like an ordinary id.
void QxrtcWrapperImpl::SetAudioDevice(int type, const QString& deviceId, const QString& deviceName) {
    if (deviceId.isEmpty()) {
        return;
    }
    const QByteArray id = deviceId.toUtf8();
    blog(LOG_INFO, "QXINFO:QxrtcWrapperImpl SetAudioDevice type: %d, device_id: %s", type, id.constData());
    if (deviceId == "disabled") {
        return;
    }
    if (deviceId == "default") {
        blog(LOG_INFO, "QXINFO:QxrtcWrapperImpl GetDefaultAudioDeviceInfo isinput: %d, name: %s, id: %s",
             type == 1 ? 1 : 0, deviceName.toUtf8().constData(), id.constData());
    }
    QString recordingId;
    QString playoutId;
    {
        std::shared_lock locker(m_stateMutex);
        recordingId = m_recordingDeviceId;
        playoutId = m_playoutDeviceId;
    }
    if (type != 1 && type != 2) {
        return;
    }
    if (deviceId == (type == 1 ? recordingId : playoutId)) {
        return;
    }
    {
        // Stored before the engine is looked up, so that a choice made without an engine is kept
        // for InitAVDevices.
        std::unique_lock locker(m_stateMutex);
        (type == 1 ? m_recordingDeviceId : m_playoutDeviceId) = deviceId;
    }
    qxrtc::IRtcEngine* engine = m_engine;
    if (engine == nullptr) {
        return;
    }
    if (type == 1) {
        const int result = engine->setRecordingDevice(id.constData());
        blog(LOG_INFO,
             "QXINFO:QxrtcWrapperImpl SetAudioDevice setRecordingDevice result: %d, success: %d, device_id: "
             "%s",
             result, result == 0 ? 1 : 0, id.constData());
    } else {
        const int result = engine->setPlayoutDevice(id.constData());
        blog(
            LOG_INFO,
            "QXINFO:QxrtcWrapperImpl SetAudioDevice setPlaybackDevice result: %d, success: %d, device_id: %s",
            result, result == 0 ? 1 : 0, id.constData());
    }
}

void QxrtcWrapperImpl::SetVacAudioDevice(int type, const QString& deviceId, const QString& deviceName) {
    // Both values go into one arg call, which substitutes in a single pass, so a percent sequence
    // inside the device id is not taken for a placeholder.
    LogText(LOG_INFO, QStringLiteral("QXINFO:QxrtcWrapperImpl SetVacAudioDevice type: %1, device_id: %2")
                          .arg(QString::number(type), deviceId));
    // Types 1 and 2 are the engine's own devices; type 3 names the device the music is captured
    // from and does not touch the engine.
    if (type == 1 || type == 2) {
        SetAudioDevice(type, deviceId, deviceName);
    } else if (type == 3 && !deviceId.isEmpty()) {
        SetCaptureDevice(deviceId, deviceName);
    }
}

void QxrtcWrapperImpl::MuteAudioDevice(int type, bool muted) {
    blog(LOG_INFO, "QXINFO:QxrtcWrapperImpl MuteAudioDevice type: %d, muted: %d", type, muted ? 1 : 0);
    {
        std::unique_lock locker(m_stateMutex);
        m_muteStates[type] = muted;
    }
    // The engine is called after the state is stored, without holding the lock: the engine's audio
    // thread reads the state under it.
    qxrtc::IRtcEngine* engine = m_engine;
    // Stays -1 for a type other than 1 and 2: such a state is stored and logged, but no engine
    // call or signal follows.
    int result = -1;
    if (type == 1) {
        // Without an engine the stored state is all there is to change, so this counts as success;
        // InitAVDevices passes it on once an engine exists.
        result = engine != nullptr ? engine->muteLocalAudioStream(muted) : 0;
        emit SigMuteAudioDeviceResult(true, muted, result == 0);
    } else if (type == 2) {
        result = engine != nullptr ? engine->muteAllRemoteAudioStreams(muted) : 0;
        emit SigMuteAudioDeviceResult(false, muted, result == 0);
    }
    blog(LOG_INFO, "QXINFO:QxrtcWrapperImpl MuteAudioDevice type: %d, muted: %d, result: %d", type,
         muted ? 1 : 0, result);
}

void QxrtcWrapperImpl::EnableAec(bool enabled) {
    blog(LOG_INFO, "QXINFO:qxrtcWrapperImpl EnableAec: %s", TrueFalse(enabled));
    if (qxrtc::IRtcEngine* engine = m_engine) {
        // With enabled true the text becomes {"apm.aec":true}. The switch is not stored, so
        // without an engine the call only logs.
        const QByteArray parameters =
            QStringLiteral("{\"apm.aec\":%1}").arg(QString::fromLatin1(TrueFalse(enabled))).toUtf8();
        const int result = engine->setParameters(parameters.constData());
        blog(LOG_INFO, "QXINFO:qxrtcWrapperImpl EnableAec setParameters ret: %d", result);
    }
}

void QxrtcWrapperImpl::EnableNs(bool enabled) {
    blog(LOG_INFO, "QXINFO:qxrtcWrapperImpl EnableNs: %s", TrueFalse(enabled));
    if (qxrtc::IRtcEngine* engine = m_engine) {
        const QByteArray parameters =
            QStringLiteral("{\"apm.ns\":%1}").arg(QString::fromLatin1(TrueFalse(enabled))).toUtf8();
        const int result = engine->setParameters(parameters.constData());
        blog(LOG_INFO, "QXINFO:qxrtcWrapperImpl EnableNs setParameters ret: %d", result);
    }
}

// Works on a copy of the settings, so m_joinMutex is free during the engine call and a new
// JoinChannel cannot change the texts the config points to. An empty URL means nothing is pushed.
void QxrtcWrapperImpl::SetStreamUrl() {
    blog(LOG_INFO, "QXINFO:QxrtcWrapperImpl SetStreamUrl");
    PushSettings push;
    {
        std::lock_guard locker(m_joinMutex);
        push = m_push;
    }
    if (push.url.isEmpty()) {
        return;
    }
    qxrtc::IRtcEngine* engine = UseEngine();
    if (engine == nullptr) {
        return;
    }
    // The config only borrows the URL's characters from the local copy, which lives until the
    // function ends. No return may be added between here and EndEngineUse, or TakeEngine would
    // wait forever.
    const qxrtc::RtmpStreamConfig config{push.url.constData(), push.bitRate, push.sampleRate, push.channel,
                                         push.volIndicateType};
    const int result = engine->addPushRtmpStreamUrl(config);
    EndEngineUse();
    blog(LOG_INFO, "QXINFO:qxrtcWrapperImpl SetStreamUrl addPushRtmpStreamUrl streamUrl: %s ret: %d",
         LoggableUrl(push.url).constData(), result);
}

void QxrtcWrapperImpl::onWarning(int warn, const char* msg) {
    blog(LOG_WARNING, "QXWARN:QxrtcWrapperImpl onWarning warn:%d, msg:%s", warn, Text(msg));
}

void QxrtcWrapperImpl::onError(int err, const char* msg) {
    blog(LOG_ERROR, "QXERROR:QxrtcWrapperImpl onError err:%d, msg:%s", err, Text(msg));
    // A join that fails after joinChannel has accepted it: the studio hears of it like any failed join.
    if (err == qxrtc::kErrorNoNetwork || err == qxrtc::kErrorCreateRoom) {
        emit SigJoinedChannel(false, JoinUid());
    }
}

void QxrtcWrapperImpl::onJoinChannelSuccess(uint64_t uid, uint64_t elapsed) {
    LogText(LOG_INFO, QStringLiteral("QXINFO:QxrtcWrapperImpl onJoinChannelSuccess uid:%1, elapsed:%2")
                          .arg(QString::number(uid), QString::number(elapsed)));
    // The join is reported before the push is requested, so a push that fails is logged but does
    // not turn the join into a failure.
    emit SigJoinedChannel(true, QString::number(uid));
    SetStreamUrl();
}

void QxrtcWrapperImpl::onLeaveChannel() {
    blog(LOG_INFO, "QXINFO:QxrtcWrapperImpl onLeaveChannel");
    emit SigLeavedChannel(true);
}

void QxrtcWrapperImpl::onUserJoined(uint64_t uid, uint64_t elapsed) {
    // The signal carries a signed id: a value of 2^63 or more arrives negative, for example
    // 18446744073709551615 as -1, while the log shows it unsigned.
    emit SigUserArrive(static_cast<qint64>(uid));
    LogText(LOG_INFO, QStringLiteral("QXINFO:QxrtcWrapperImpl onUserJoined uid:%1, elapsed:%2")
                          .arg(QString::number(uid), QString::number(elapsed)));
}

void QxrtcWrapperImpl::onUserOffline(uint64_t uid, int reason) {
    emit SigUserLeave(static_cast<qint64>(uid));
    LogText(LOG_INFO, QStringLiteral("QXINFO:QxrtcWrapperImpl onUserOffline uid:%1, reason:%2")
                          .arg(QString::number(uid), QString::number(reason)));
}

void QxrtcWrapperImpl::onAudioVolumeIndication(const qxrtc::SpeakerVolume* speakers, uint32_t speakerCount) {
    blog(LOG_DEBUG, "QXINFO:QxrtcWrapperImpl onAudioVolumeIndication speakerNum: %u", speakerCount);
    // Emits one signal for each speaker in the report; a null list or a count of 0 emits none.
    if (speakers == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < speakerCount; ++i) {
        const QString uid = QString::number(speakers[i].uid);
        LogText(LOG_DEBUG, QStringLiteral("QXINFO:QxrtcWrapperImpl onAudioVolumeIndication uid: %1, vol: %2")
                               .arg(uid, QString::number(speakers[i].volume)));
        emit SigAudioVolumeIndication(uid, speakers[i].volume);
    }
}

void QxrtcWrapperImpl::onRPSAddSuccess() { blog(LOG_INFO, "QXINFO:QxrtcWrapperImpl onRPSAddSuccess"); }

void QxrtcWrapperImpl::onRPSRemoveSuccess() { blog(LOG_INFO, "QXINFO:QxrtcWrapperImpl onRPSRemoveSuccess"); }

void QxrtcWrapperImpl::onRPSError(int err) {
    blog(LOG_INFO, "QXINFO:QxrtcWrapperImpl onRPSError err: %d", err);
}

bool QxrtcWrapperImpl::onRecordAudioFrame(qxrtc::RtcAudioFrame& frame) {
    // A frame without data or with a non-positive size goes back to the engine untouched, so the
    // mixer gets only a real buffer and positive counts.
    if (frame.data == nullptr || frame.samplesPerChannel <= 0 || frame.channelCount <= 0) {
        return true;
    }
    {
        std::shared_lock locker(m_stateMutex);
        // A muted recording side gets no music either. The lock ends before the mixing, so
        // MuteAudioDevice on the main thread does not wait for it.
        if (m_muteStates.value(1, false)) {
            return true;
        }
    }
    // The music is mixed straight into the engine's own buffer, so the frame that goes back
    // already contains it.
    MixCapturedMusic("QxrtcWrapperImpl", frame.data, frame.samplesPerChannel, frame.channelCount,
                     frame.sampleRate);
    return true;
}

bool QxrtcWrapperImpl::onPlaybackAudioFrame(qxrtc::RtcAudioFrame&) { return true; }
