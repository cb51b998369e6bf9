// The engine core: lifecycle, join and leave, the message thread and its retry policy, server discovery,
// and the reactions to the signalling client's connection events. Peer-connection work is handed to the
// PeerConnectionManager, which runs it on the RTC thread.
//
// Locking: m_joinMutex is taken only to read or change the join state and is always released before the
// handler, the signalling client, the manager or libcurl is called, so none of those calls can deadlock
// against a thread that waits for this engine. m_connectionMutex only orders the connect and close calls
// of the application's and the message thread. The flags are atomic.
//
// Calls from inside a callback: the engine marks its own threads (EngineThreadScope). A leave on the
// message or volume thread is carried out there; on the WebSocket service thread it would have to join
// that very thread, and on an audio thread closing the connections waits for the audio threads, so it
// is refused there. A release on any of the engine's threads would stop or destroy the thread it runs
// on, so it is refused; the application releases from its own thread.
#include "sdk/engine/quexon_rtc_engine_impl.h"

#include <curl/curl.h>
#include <rtc_base/logging.h>

#include <optional>
#include <utility>

#include "platform/system/app_data.h"
#include "platform/system/executable_path.h"
#include "platform/system/os_version.h"
#include "sdk/engine/dispatch_answer.h"
#include "sdk/engine/dispatch_client.h"
#include "sdk/engine/dispatch_query.h"
#include "sdk/engine/engine_thread_scope.h"
#include "sdk/engine/qx_log.h"
#include "sdk/signal/stream_url_redaction.h"

namespace qxrtc {
namespace {

constexpr const char* kTag = "QuexonRtcEngineImpl";
constexpr const char* kVersion = "1.1.1";
constexpr const char* kBuildDate = __DATE__;
constexpr const char* kBuildTime = __TIME__;

std::string name(const char* operation) { return std::string("qxrtc::QuexonRtcEngineImpl::") + operation; }

// The engine thread the current thread is, for the log.
const char* threadLabel(EngineThread thread) {
    switch (thread) {
        case EngineThread::kMessage:
            return "the message thread";
        case EngineThread::kSignal:
            return "the WebSocket service thread";
        case EngineThread::kVolume:
            return "the volume-indication thread";
        case EngineThread::kAudio:
            return "an audio thread";
        case EngineThread::kApplication:
            break;
    }
    return "the application's thread";
}

void log(int level, const std::string& message) { writeLog(level, kTag, message); }

}  // namespace

QuexonRtcEngineImpl* QuexonRtcEngineImpl::instance() {
    QuexonRtcEngineImpl* engine = s_instance.load();
    if (engine == nullptr) {
        engine = new QuexonRtcEngineImpl();
        s_instance.store(engine);
    }
    return engine;
}

QuexonRtcEngineImpl* QuexonRtcEngineImpl::current() { return s_instance.load(); }

QuexonRtcEngineImpl::QuexonRtcEngineImpl() : m_dispatch(DispatchSettings::fromEnvironment()) {}

QuexonRtcEngineImpl::~QuexonRtcEngineImpl() {
    m_pcManager.reset();
    m_pcFactory.reset();
    if (m_rtcThread) {
        m_rtcThread->Stop();
        m_rtcThread.reset();
    }
    m_rtcSignal.reset();
    m_logSink.reset();
}

// ---- lifecycle -------------------------------------------------------------------------------------

int QuexonRtcEngineImpl::initialize(const EngineContext& context) {
    if (m_isInit.load()) {
        log(kLogWarning, "Already init");
        return kResultOk;
    }
    setupDefaultLog();
    log(kLogInfo, std::string("Build info: ") + kBuildDate + " " + kBuildTime);
    log(kLogInfo, std::string("Version: ") + kVersion + "\n\n");
    log(kLogInfo, name("initialize"));
    if (context.appId == nullptr) {
        log(kLogError, "appId is null");
        return kResultInvalidArgument;
    }
    if (context.eventHandler == nullptr) {
        log(kLogError, "eventHandler is null");
        return kResultInvalidArgument;
    }
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) {
        log(kLogError, "curl global init failed !!!");
        return kResultFailed;
    }
    {
        std::lock_guard lock(m_joinMutex);
        m_appId = context.appId;
    }
    m_eventHandler.store(context.eventHandler);

    // A failed initialize leaves its parts behind; a later one replaces them, dependents first.
    m_pcManager.reset();
    m_pcFactory.reset();
    m_rtcSignal.reset();
    m_rtcSignal = std::make_unique<QuexonRtcSignal>();
    m_rtcSignal->setDisplay(std::string("win-") + kVersion + " - " + kBuildDate);

    if (m_rtcThread) {
        m_rtcThread->Stop();
    }
    m_rtcThread = rtc::Thread::Create();
    m_rtcThread->SetName("rtc_thread", nullptr);
    if (!m_rtcThread->Start()) {
        log(kLogError, "Failed to start thread");
        return kResultFailed;
    }
    m_pcFactory = std::make_unique<PcFactory>();
    m_rtcThread->BlockingCall([this] { m_pcFactory->createPcFactory(); });
    if (!m_pcFactory->factory()) {
        log(kLogError, "fail to create peerconnection factory");
        return kResultFailed;
    }
    // The frame relay looks the application's observer up at every frame, so it may come at any time.
    m_observerProxy = std::make_unique<RtcAudioObserverProxy>([]() -> IAudioFrameObserver* {
        QuexonRtcEngineImpl* engine = QuexonRtcEngineImpl::current();
        return engine != nullptr ? engine->frameRelayTarget() : nullptr;
    });
    m_pcFactory->apm()->setFrameObserver(m_observerProxy.get());
    m_deviceWatch = startDeviceWatch();
    m_pcFactory->createLocalAudioTrack();
    m_pcManager = std::make_unique<PeerConnectionManager>(m_rtcThread.get(), *m_pcFactory, *this);
    m_pcManager->setMaxAverageBitrate(m_maxAverageBitrate.load());

    startMsgThread();
    m_isInit.store(true);
    return kResultOk;
}

int QuexonRtcEngineImpl::release() {
    if (!m_isInit.load()) {
        log(kLogInfo, "RtcEngine is not init");
        return kResultNotInitialized;
    }
    if (const EngineThread thread = EngineThreadScope::current(); thread != EngineThread::kApplication) {
        log(kLogError, std::string("release: refused on ") + threadLabel(thread) +
                           ", release from the application's thread");
        return kResultFailed;
    }
    {
        std::lock_guard lock(m_joinMutex);
        ++m_session;
    }
    removeLogSink();
    stopMsgThread();
    m_volumeTimer.stop();
    m_deviceWatch.reset();
    m_eventHandler.store(nullptr);
    m_isRetryEnabled.store(false);
    m_isJoined.store(false);
    m_isConnecting.store(false);
    closeInternal();
    m_pcManager.reset();
    m_pcFactory->apm()->setFrameObserver(nullptr);
    m_observerProxy.reset();
    m_pcFactory->release();
    curl_global_cleanup();
    m_isInit.store(false);
    s_instance.store(nullptr);
    delete this;
    // The loggers stay for the life of the process; only their flushing thread goes with the engine.
    flushLogsAndStopFlusher();
    return kResultOk;
}

// ---- logging ---------------------------------------------------------------------------------------

void QuexonRtcEngineImpl::setupDefaultLog() {
    const std::optional<std::string> appData = platform::localAppDataDir();
    if (!appData) {
        log(kLogWarning, "Fail to get LocalAppData path");
        return;
    }
    log(kLogDebug, *appData);
    if (appData->empty()) {
        log(kLogWarning, "The LocalAppData path is emtpy");
        return;
    }
    const std::optional<std::string> exePath = platform::executablePath();
    if (!exePath) {
        log(kLogWarning, "Fail to get current process name");
        return;
    }
    log(kLogDebug, *exePath);
    const std::optional<std::string> processName = platform::processNameOf(*exePath);
    if (!processName) {
        log(kLogWarning, "Fail to faind \\ in process path");
        return;
    }
    std::string folder = *appData;
    for (const std::string& part : {std::string("Quexon"), *processName}) {
        folder += "/" + part;
        if (!platform::ensureDirectory(folder)) {
            log(kLogWarning, "Fail to create directory: " + folder);
            return;
        }
    }
    const std::string file = folder + "/qxrtc.log";
    log(kLogDebug, file);
    if (!startFileLogger("qxrtc_logger", file)) {
        return;
    }
    replaceLogSink();
}

void QuexonRtcEngineImpl::replaceLogSink() {
    removeLogSink();
    m_logSink = std::make_unique<QxLogSink>();
    rtc::LogMessage::LogThreads(true);
    rtc::LogMessage::LogTimestamps(true);
    rtc::LogMessage::AddLogToStream(m_logSink.get(), rtc::LS_INFO);
}

void QuexonRtcEngineImpl::removeLogSink() {
    rtc::LogMessage::LogThreads(false);
    rtc::LogMessage::LogTimestamps(false);
    if (m_logSink) {
        // Waits for a message being delivered to the sink, so the sink can be destroyed afterwards.
        rtc::LogMessage::RemoveLogToStream(m_logSink.get());
    }
}

int QuexonRtcEngineImpl::setLogFile(const char* filePath) {
    if (filePath == nullptr) {
        log(kLogWarning, "setLogFile: filePath is null");
        return kResultFailed;
    }
    log(kLogInfo, std::string("setLogFile: ") + filePath);
    replaceLogSink();
    return startFileLogger("file_logger", filePath) ? kResultOk : kResultFailed;
}

int QuexonRtcEngineImpl::setLogFilter(uint32_t filter) {
    log(kLogInfo, name("setLogFilter") + std::to_string(filter));
    return applyLogFilter(filter) ? kResultOk : kResultFailed;
}

const char* QuexonRtcEngineImpl::getVersion() { return kVersion; }

// ---- join and leave --------------------------------------------------------------------------------

int QuexonRtcEngineImpl::joinChannel(const char* channelId, uint64_t uid) {
    log(kLogInfo, name("joinChannel"));
    if (!m_isInit.load()) {
        log(kLogWarning, "RtcEngine is not init!");
        return kResultNotInitialized;
    }
    if (channelId == nullptr) {
        log(kLogError, "roomId is null");
        return kResultInvalidArgument;
    }
    log(kLogInfo, std::string("Room: ") + channelId + " uid: " + std::to_string(uid));
    uint64_t session = 0;
    {
        std::lock_guard lock(m_joinMutex);
        if (!m_roomId.empty()) {
            log(kLogWarning, "Already call joinChannel");
            return kResultFailed;
        }
        m_roomId = channelId;
        m_uid = uid;
        m_isRetryEnabled.store(true);
        m_isKicked = false;
        m_failedSignalIps.clear();
        session = ++m_session;
    }
    resetRequestedProcessing();
    requestRtcServer(session);
    return kResultOk;
}

int QuexonRtcEngineImpl::leaveChannel() {
    log(kLogInfo, name("leaveChannel"));
    if (!m_isInit.load()) {
        log(kLogWarning, "RtcEngine is not init!");
        return kResultNotInitialized;
    }
    if (const EngineThread thread = EngineThreadScope::current();
        thread == EngineThread::kSignal || thread == EngineThread::kAudio) {
        log(kLogError,
            std::string("leaveChannel: refused on ") + threadLabel(thread) + ", leave from another thread");
        return kResultFailed;
    }
    {
        std::lock_guard lock(m_joinMutex);
        if (m_roomId.empty()) {
            log(kLogWarning, "not in channel");
            return kResultFailed;
        }
        m_isRetryEnabled.store(false);
        m_retryCount = 0;
        m_isConnecting.store(false);
        m_isJoined.store(false);
        m_signalServerIp.clear();
        ++m_session;
    }
    // A retry in progress stops at its next step; its dispatch request, if one is under way, is not
    // followed by another once the leave has returned.
    waitForMessageHandling();
    closeInternal();
    bool inChannel = false;
    {
        std::lock_guard lock(m_joinMutex);
        inChannel = !m_roomId.empty();
        m_roomId.clear();
        m_failedSignalIps.clear();
        m_pushUrl.clear();
    }
    resetRequestedProcessing();
    // Last: the application may join again or release from inside the callback.
    if (IRtcEngineEventHandler* eventHandler = handler(); eventHandler != nullptr && inChannel) {
        eventHandler->onLeaveChannel();
    }
    return kResultOk;
}

void QuexonRtcEngineImpl::closeInternal() {
    log(kLogInfo, name("closeInternal") + ": begin");
    if (m_rtcSignal) {
        std::lock_guard lock(m_connectionMutex);
        m_rtcSignal->closeConnection();
    }
    if (m_pcManager) {
        m_pcManager->closeAll();
    }
    log(kLogInfo, name("closeInternal") + ": end");
}

bool QuexonRtcEngineImpl::isCurrent(uint64_t session) {
    std::lock_guard lock(m_joinMutex);
    return session == m_session && m_isRetryEnabled.load();
}

void QuexonRtcEngineImpl::doConnection(const std::string& signalIp, int signalPort,
                                       const std::string& channelId, uint64_t uid, uint64_t session) {
    // Checked under the connection mutex: a leave's close either comes after this connect and ends it,
    // or before, and this sees the session over.
    std::lock_guard lock(m_connectionMutex);
    if (!isCurrent(session)) {
        log(kLogInfo, "doConnection: the line was left, not connecting");
        return;
    }
    log(kLogInfo, name("doConnection"));
    m_rtcSignal->setHandler(this);
    m_rtcSignal->doConnection(signalIp, signalPort, channelId, uid);
}

// ---- message thread --------------------------------------------------------------------------------

void QuexonRtcEngineImpl::startMsgThread() {
    log(kLogInfo, name("startMsgThread"));
    m_msgTimer.setInterval([this] { msgThreadTick(); }, m_msgInterval, "QxMsgThread");
}

void QuexonRtcEngineImpl::stopMsgThread() {
    log(kLogInfo, name("stopMsgThread"));
    m_msgTimer.stop();
}

void QuexonRtcEngineImpl::notifyMsgThread(int kind) {
    uint64_t session = 0;
    {
        std::lock_guard lock(m_joinMutex);
        session = m_session;
    }
    notifyMsgThread(kind, session);
}

void QuexonRtcEngineImpl::notifyMsgThread(int kind, uint64_t session) {
    log(kLogInfo, name("notifyMsgThread") + " - " + std::to_string(kind));
    std::lock_guard lock(m_msgMutex);
    if (m_msgQueue.empty()) {
        m_msgQueue.push_back(Message{kind, session});
    }
}

void QuexonRtcEngineImpl::msgThreadTick() {
    EngineThreadScope scope(EngineThread::kMessage);
    Message message{};
    {
        std::lock_guard lock(m_msgMutex);
        if (m_msgQueue.empty()) {
            return;
        }
        message = m_msgQueue.front();
        m_msgQueue.pop_front();
        m_msgBusy = true;
        m_msgThreadId = std::this_thread::get_id();
    }
    if (message.kind == QX_RTC_RECONNECT) {
        log(kLogInfo, "m_msgThread: QX_RTC_RECONNECT");
        retryToConnect(message.session);
    } else if (message.kind == QX_RTC_JOINCHANNEL) {
        log(kLogInfo, "m_msgThread: QX_RTC_JOINCHANNEL");
        requestRtcServer(message.session);
    }
    {
        std::lock_guard lock(m_msgMutex);
        m_msgBusy = false;
    }
    m_msgIdle.notify_all();
}

void QuexonRtcEngineImpl::waitForMessageHandling() {
    std::unique_lock lock(m_msgMutex);
    if (m_msgBusy && m_msgThreadId == std::this_thread::get_id()) {
        return;  // called from a handler callback on the message thread itself
    }
    m_msgIdle.wait(lock, [this] { return !m_msgBusy; });
}

void QuexonRtcEngineImpl::retryToConnect(uint64_t session) {
    log(kLogInfo, name("retryToConnect"));
    if (m_isConnecting.exchange(true)) {
        log(kLogWarning, "retryToConnect: is connecting");
        return;
    }
    if (!m_isRetryEnabled.load()) {
        log(kLogDebug, "retryToConnect: m_isRetryEnabled is false");
        m_isConnecting.store(false);
        return;
    }
    bool joinFailed = false;
    bool connectionLost = false;
    bool askDispatch = false;
    std::string signalIp;
    int signalPort = 0;
    std::string channelId;
    uint64_t uid = 0;
    {
        std::lock_guard lock(m_joinMutex);
        if (session != m_session) {
            // Raised by a session that has ended since (a leave, or an attempt that replaced it).
            log(kLogInfo, "retryToConnect: the failed session is over");
            m_isConnecting.store(false);
            return;
        }
        if (m_isKicked) {
            log(kLogInfo, "retryToConnect: has been kicked");
            m_isConnecting.store(false);
            return;
        }
        if (m_retryCount == m_joinFailRetries && m_signalServerIp.empty()) {
            log(kLogInfo, "join failed");
            // Out of the channel before the application hears of it, so a leave it makes in answer
            // finds nothing to leave.
            joinFailed = true;
            m_isConnecting.store(false);
            m_roomId.clear();
        } else {
            if (m_retryCount == m_connectLostRetries && !m_signalServerIp.empty()) {
                log(kLogWarning, "connect lost");
                connectionLost = true;
            }
            if (m_rtcSignal) {
                ++m_retryCount;
                askDispatch = m_retryCount % 4 == 0 || m_signalServerIp.empty();
                signalIp = m_signalServerIp;
                signalPort = m_signalServerPort;
                channelId = m_channelId;
                uid = m_uid;
            }
        }
    }
    IRtcEngineEventHandler* eventHandler = handler();
    if (joinFailed) {
        if (eventHandler != nullptr) {
            eventHandler->onError(kErrorNoNetwork, "no network");
        }
        return;
    }
    if (connectionLost && eventHandler != nullptr) {
        eventHandler->onConnectionLost();
        if (!isCurrent(session)) {
            log(kLogInfo, "retryToConnect: the line was left during onConnectionLost");
            return;
        }
    }
    if (!m_rtcSignal) {
        log(kLogWarning, "m_rtcSignal is null");
        m_isConnecting.store(false);
        return;
    }
    // Every attempt starts from nothing: what the failed session opened goes, so connections of
    // earlier attempts can neither pile up nor act on the new session.
    closeInternal();
    m_isJoined.store(false);
    {
        std::lock_guard lock(m_joinMutex);
        if (session != m_session || !m_isRetryEnabled.load()) {
            log(kLogInfo, "retryToConnect: the line was left");
            return;
        }
        session = ++m_session;
    }
    if (askDispatch) {
        log(kLogInfo, "retryToConnect -- rtcServer");
        requestRtcServer(session);
    } else {
        log(kLogInfo, "retryToConnect -- rtcSignal");
        std::lock_guard lock(m_connectionMutex);
        if (!isCurrent(session)) {
            log(kLogInfo, "retryToConnect: the line was left");
            return;
        }
        m_rtcSignal->setHandler(this);
        m_rtcSignal->reconnect(signalIp, signalPort, channelId, uid);
    }
}

// ---- discovery -------------------------------------------------------------------------------------

void QuexonRtcEngineImpl::requestRtcServer(uint64_t session) {
    log(kLogDebug, name("requestRtcServer"));
    std::string url;
    {
        std::lock_guard lock(m_joinMutex);
        if (session != m_session || !m_isRetryEnabled.load()) {
            log(kLogInfo, "requestRtcServer: the line was left");
            return;
        }
        DispatchQuery query{m_uid, m_roomId, m_appId, platform::osVersionLabel(), m_failedSignalIps};
        url = buildDispatchUrl(m_dispatch.endpoint(m_dispatchIndex), query);
    }
    log(kLogDebug, "requestRtcServer: " + url);
    const DispatchResponse response = DispatchClient::get(url);
    switch (response.status) {
        case DispatchResponse::Status::kInitFailed:
            log(kLogError, "Init curl failed !!!");
            onRequestRtcFailure(session);
            break;
        case DispatchResponse::Status::kTransferFailed:
            log(kLogError, "Fail to request rtc server !!!");
            onRequestRtcFailure(session);
            break;
        case DispatchResponse::Status::kOk:
            onRtcServerResponseInternal(response.body, session);
            break;
    }
}

void QuexonRtcEngineImpl::onRtcServerResponseInternal(const std::string& body, uint64_t session) {
    log(kLogDebug, name("onRtcServerResponseInternal"));
    log(kLogDebug, body);
    const DispatchAnswer answer = DispatchAnswer::parse(body);
    switch (answer.status) {
        case DispatchAnswer::Status::kNotJson:
            log(kLogError, "onRtcServerReponseInternal: fail to parse json!");
            onRequestRtcFailure(session);
            return;
        case DispatchAnswer::Status::kMissingMember:
            onRequestRtcFailure(session);
            return;
        case DispatchAnswer::Status::kBadPort:
            log(kLogError, "onRtcServerReponseInternal: port is not a number");
            onRequestRtcFailure(session);
            return;
        case DispatchAnswer::Status::kIncomplete:
        case DispatchAnswer::Status::kComplete:
            break;
    }
    log(kLogDebug, "stunServerIp = " + answer.stunServerIp);
    log(kLogInfo, "signalServerIp = " + answer.signalServerIp);
    log(kLogDebug, "stunServerPort = " + answer.stunServerPort);
    log(kLogDebug, "signalServerPort = " + answer.signalServerPort);

    // A complete answer replaces the stored servers; an answer with empty values falls back to the
    // servers stored earlier in this join, and fails when there are none.
    std::string signalIp;
    int signalPort = 0;
    std::string stunIp;
    int stunPort = 0;
    std::string channelId;
    uint64_t uid = 0;
    {
        std::lock_guard lock(m_joinMutex);
        if (session != m_session || !m_isRetryEnabled.load()) {
            // The line was left while the request was under way.
            log(kLogInfo, "onRtcServerResponseInternal: the line was left");
            return;
        }
        m_channelId = answer.channelId.empty() ? m_roomId : answer.channelId;
        if (answer.status == DispatchAnswer::Status::kComplete) {
            m_signalServerIp = answer.signalServerIp;
            m_signalServerPort = answer.signalPort;
            m_stunServerIp = answer.stunServerIp;
            m_stunServerPort = answer.stunPort;
        }
        signalIp = m_signalServerIp;
        signalPort = m_signalServerPort;
        stunIp = m_stunServerIp;
        stunPort = m_stunServerPort;
        channelId = m_channelId;
        uid = m_uid;
    }
    if (signalIp.empty() || stunIp.empty()) {
        onRequestRtcFailure(session);
        return;
    }
    if (m_pcManager) {
        m_pcManager->setTurnServer(stunIp, stunPort);
    }
    doConnection(signalIp, signalPort, channelId, uid, session);
}

void QuexonRtcEngineImpl::onRequestRtcFailure(uint64_t session) {
    log(kLogError, name("onRequestRtcFailure"));
    {
        std::lock_guard lock(m_joinMutex);
        if (session != m_session || !m_isRetryEnabled.load()) {
            log(kLogInfo, "onRequestRtcFailure: the line was left");
            return;
        }
        if (++m_dispatchIndex >= m_dispatchEndpointCount) {
            m_dispatchIndex = 0;
        }
    }
    m_isConnecting.store(false);
    notifyMsgThread(QX_RTC_RECONNECT, session);
}

// ---- signalling events -----------------------------------------------------------------------------

void QuexonRtcEngineImpl::onPublisherJoined(std::uint64_t handleId, std::uint64_t feedId) {
    {
        std::lock_guard lock(m_joinMutex);
        m_publisherHandleId = handleId;
        m_uid = feedId;
    }
    if (m_pcManager) {
        m_pcManager->onPublisherJoined(handleId, feedId);
    }
}

void QuexonRtcEngineImpl::onPublisherRemoteJsep(JanusHandle handle, const Json::Value& jsep) {
    if (m_pcManager) {
        m_pcManager->onPublisherRemoteJsep(handle.handleId, handle.feedId, jsep);
    }
}

void QuexonRtcEngineImpl::subscriberHandleRemoteJsep(std::uint64_t handleId, std::uint64_t feedId,
                                                     std::string display, const Json::Value& jsep) {
    if (m_pcManager) {
        m_pcManager->subscriberHandleRemoteJsep(handleId, feedId, display, jsep);
    }
}

void QuexonRtcEngineImpl::onLeaving(std::uint64_t handleId, std::uint64_t feedId, std::string display) {
    if (m_pcManager) {
        m_pcManager->onLeaving(handleId, feedId, display);
    }
}

void QuexonRtcEngineImpl::onJoinSuccess(std::uint64_t handleId) {
    log(kLogInfo, name("onJoinSuccess") + ": [handleId](" + std::to_string(handleId) + ")");
    if (!m_isRetryEnabled.load()) {
        log(kLogInfo, "onJoinSuccess: the line was left");
        return;
    }
    bool isPublisher = false;
    uint64_t uid = 0;
    std::string pushUrl;
    int bitRate = 0;
    int sampleRate = 0;
    int channel = 0;
    int volIndicateType = 0;
    {
        std::lock_guard lock(m_joinMutex);
        m_retryCount = 0;
        m_failedSignalIps.clear();
        isPublisher = handleId == m_publisherHandleId;
        uid = m_uid;
        pushUrl = m_pushUrl;
        bitRate = m_pushBitRate;
        sampleRate = m_pushSampleRate;
        channel = m_pushChannel;
        volIndicateType = m_pushVolIndicateType;
    }
    m_isJoined.store(true);
    std::optional<PeerConnectionManager::JoinedConnection> joined;
    if (m_pcManager) {
        joined = m_pcManager->markJoined(handleId);
    }
    if (!joined) {
        log(kLogWarning, "onJoinSuccess: not found PeerConnection");
        restoreRequestedProcessing();
        return;
    }
    IRtcEngineEventHandler* eventHandler = handler();
    if (eventHandler == nullptr) {
        restoreRequestedProcessing();
        return;
    }
    const auto elapsed = static_cast<uint64_t>(joined->elapsedMs);
    if (isPublisher) {
        log(kLogInfo, "onJoinChannelSuccess: [uid](" + std::to_string(uid) + ") - [elpase](" +
                          std::to_string(elapsed) + ")");
        eventHandler->onJoinChannelSuccess(uid, elapsed);
        if (!pushUrl.empty()) {
            log(kLogInfo, "onJoinChannelSuccess: addPushRtmpStreamUrl");
            if (m_rtcSignal) {
                m_rtcSignal->addPushRtmpStreamUrl(pushUrl, bitRate, sampleRate, channel, volIndicateType);
            }
        }
    } else {
        log(kLogInfo, "onUserJoined: [uid](" + std::to_string(joined->feedId) + ") - [elpase](" +
                          std::to_string(elapsed) + ")");
        eventHandler->onUserJoined(joined->feedId, elapsed);
    }
    restoreRequestedProcessing();
}

void QuexonRtcEngineImpl::onSignalConnected() {
    log(kLogInfo, name("onSignalConnected"));
    m_isConnecting.store(false);
}

void QuexonRtcEngineImpl::onSignalClosed() {
    log(kLogInfo, name("onSignalClosed"));
    m_isConnecting.store(false);
}

void QuexonRtcEngineImpl::onSignalError(int code) {
    log(kLogError, "onSignalError: " + std::to_string(code));
    m_isConnecting.store(false);
    switch (code) {
        case 0:
            if (IRtcEngineEventHandler* eventHandler = handler()) {
                eventHandler->onError(kErrorCreateRoom, "Fail to create room");
            }
            break;
        case 1: {
            std::lock_guard lock(m_joinMutex);
            if (!m_signalServerIp.empty()) {
                m_failedSignalIps.insert(m_signalServerIp);
            }
        }
            notifyMsgThread(QX_RTC_RECONNECT);
            break;
        case 2:
            notifyMsgThread(QX_RTC_RECONNECT);
            break;
        default:
            break;
    }
}

void QuexonRtcEngineImpl::onSignalWarning(int code) {
    if (code == kWarningKicked) {
        std::lock_guard lock(m_joinMutex);
        m_isKicked = true;
    }
    if (IRtcEngineEventHandler* eventHandler = handler()) {
        eventHandler->onWarning(code, code == kWarningKicked ? "being kicked" : "signal warning");
    }
}

// ---- push ------------------------------------------------------------------------------------------

int QuexonRtcEngineImpl::addPushRtmpStreamUrl(const RtmpStreamConfig& config) {
    log(kLogInfo, name("addPushRtmpStreamUrl"));
    if (!m_isInit.load()) {
        log(kLogWarning, "RtcEngine is not init!");
        return kResultNotInitialized;
    }
    if (!m_rtcSignal) {
        log(kLogWarning, "RtcSignal is null!");
        return kResultNotAvailable;
    }
    if (!m_isJoined.load()) {
        log(kLogWarning, "should call after join success");
        return kResultFailed;
    }
    const std::string url = config.url != nullptr ? config.url : "";
    {
        std::lock_guard lock(m_joinMutex);
        m_pushUrl = url;
        m_pushBitRate = config.bitRate;
        m_pushSampleRate = config.sampleRate;
        m_pushChannel = config.channel;
        m_pushVolIndicateType = config.volIndicateType;
    }
    return m_rtcSignal->addPushRtmpStreamUrl(url, config.bitRate, config.sampleRate, config.channel,
                                             config.volIndicateType);
}

int QuexonRtcEngineImpl::removePushRtmpStreamUrl() {
    log(kLogInfo, name("removePushRtmpStreamUrl"));
    if (!m_isInit.load()) {
        log(kLogWarning, "RtcEngine is not init!");
        return kResultNotInitialized;
    }
    if (!m_rtcSignal) {
        log(kLogWarning, "RtcSignal is null!");
        return kResultNotAvailable;
    }
    {
        std::lock_guard lock(m_joinMutex);
        m_pushUrl.clear();
    }
    return m_rtcSignal->removePushRtmpStreamUrl();
}

void QuexonRtcEngineImpl::onRPSAddSuccess() {
    log(kLogInfo, name("onRPSAddSuccess"));
    if (IRtcEngineEventHandler* eventHandler = handler()) {
        eventHandler->onRPSAddSuccess();
    }
}

void QuexonRtcEngineImpl::onRPSRemoveSuccess() {
    log(kLogInfo, name("onRPSRemoveSuccess"));
    if (IRtcEngineEventHandler* eventHandler = handler()) {
        eventHandler->onRPSRemoveSuccess();
    }
}

void QuexonRtcEngineImpl::onRPSError(int code) {
    log(kLogInfo, name("onRPSError"));
    if (IRtcEngineEventHandler* eventHandler = handler()) {
        eventHandler->onRPSError(code);
    }
}

void QuexonRtcEngineImpl::onRPSReceiveUrl(std::string url) {
    log(kLogInfo, name("onRPSReceiveUrl") + " : " + redactStreamUrl(url));
    if (!url.empty()) {
        std::lock_guard lock(m_joinMutex);
        m_pushUrl = std::move(url);
    }
}

void QuexonRtcEngineImpl::onRPSVolIndicateType(int type) {
    log(kLogInfo, name("onRPSVolIndicateType") + " : " + std::to_string(type));
    std::lock_guard lock(m_joinMutex);
    m_pushVolIndicateType = type;
}

// ---- peer-connection side --------------------------------------------------------------------------

bool QuexonRtcEngineImpl::publisherCreateOffer(uint64_t handleId,
                                               const webrtc::SessionDescriptionInterface* offer) {
    if (!m_rtcSignal || offer == nullptr) {
        return false;
    }
    m_rtcSignal->publisherCreateOffer(handleId, *offer);
    return true;
}

bool QuexonRtcEngineImpl::subscriberCreateAnswer(uint64_t handleId,
                                                 const webrtc::SessionDescriptionInterface* answer) {
    if (!m_rtcSignal || answer == nullptr) {
        return false;
    }
    m_rtcSignal->subscriberCreateAnswer(handleId, *answer);
    return true;
}

bool QuexonRtcEngineImpl::trickleCandidate(uint64_t handleId,
                                           const webrtc::IceCandidateInterface* candidate) {
    if (!m_rtcSignal) {
        return false;
    }
    m_rtcSignal->trickleCandidate(handleId, candidate);
    return true;
}

bool QuexonRtcEngineImpl::trickleCandidateComplete(uint64_t handleId) {
    if (!m_rtcSignal) {
        return false;
    }
    m_rtcSignal->trickleCandidateComplete(handleId);
    return true;
}

void QuexonRtcEngineImpl::reconnect() { notifyMsgThread(QX_RTC_RECONNECT); }

void QuexonRtcEngineImpl::userOffline(uint64_t feedId, int reason) {
    if (IRtcEngineEventHandler* eventHandler = handler()) {
        eventHandler->onUserOffline(feedId, reason);
    }
}

// ---- audio settings --------------------------------------------------------------------------------

int QuexonRtcEngineImpl::setAudioProfile(int profile) {
    log(kLogInfo, "setAudioProfile: " + std::to_string(profile));
    const int bitrate = profile == 1 ? 32000 : profile == 2 ? 64000 : 128000;
    m_maxAverageBitrate.store(bitrate);
    if (m_isInit.load() && m_pcManager) {
        m_pcManager->setMaxAverageBitrate(bitrate);
    }
    return kResultOk;
}

int QuexonRtcEngineImpl::registerAudioFrameObserver(IAudioFrameObserver* observer) {
    m_frameGate.setObserver(observer);
    // The application may free the observer it took back as soon as this returns.
    if (m_observerProxy) {
        m_observerProxy->waitForFramesInProgress();
    }
    return kResultOk;
}

}  // namespace qxrtc
