// RecordingRtcEngine: the recording stand-in for the in-house engine.
#include "recording_rtc_engine.h"

#include <atomic>

namespace {

// Writes each engine operation down as text and answers it with a result chosen by the test. The
// operations format their arguments and go through Call, which records the entry, looks up the
// result and then runs the test's own work with the mutex released. Some also keep state:
// initialize, release and registerAudioFrameObserver change the stored handler and observer, and
// leaveChannel raises its event through that handler. Create hands out the pointer last given to
// SetCurrent without owning it, so the test must keep that object alive.
std::atomic<RecordingRtcEngine*> g_current{nullptr};

// Building a std::string from a null pointer is undefined, so null gets a visible text of its own
// and can be told from an empty one.
std::string Text(const char* text) { return text != nullptr ? text : "<null>"; }

}  // namespace

void RecordingRtcEngine::SetCurrent(RecordingRtcEngine* engine) { g_current = engine; }

qxrtc::IRtcEngine* RecordingRtcEngine::Create() { return g_current.load(); }

std::vector<std::string> RecordingRtcEngine::Calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<std::string> RecordingRtcEngine::CallsNamed(const std::string& name) const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> found;
    for (const auto& call : m_calls) {
        // The bracket makes the match exact: "setPlayoutDevice" does not find
        // "setPlayoutDeviceIndex(0)".
        if (call.starts_with(name + "(")) {
            found.push_back(call);
        }
    }
    return found;
}

// Uses the same list as the engine's calls, so a test can check how its own events and the calls
// follow each other.
void RecordingRtcEngine::Record(const std::string& entry) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(entry);
}

// Only the list is emptied. Results, work, handler and observer stay as they were.
void RecordingRtcEngine::ClearCalls() {
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

// The key must be the name passed to Call, which for the index overloads is
// "setPlayoutDeviceIndex" or "setRecordingDeviceIndex".
void RecordingRtcEngine::SetResult(const std::string& operation, int result) {
    std::lock_guard lock(m_mutex);
    m_results[operation] = result;
}

// The lock covers reading the pointer, not the handler's lifetime; a caller must not use it once
// the adapter is gone.
qxrtc::IRtcEngineEventHandler* RecordingRtcEngine::Handler() const {
    std::lock_guard lock(m_mutex);
    return m_handler;
}

qxrtc::IAudioFrameObserver* RecordingRtcEngine::Observer() const {
    std::lock_guard lock(m_mutex);
    return m_observer;
}

// An empty function switches the work off again, since Call tests it before running it.
void RecordingRtcEngine::SetDuring(const std::string& operation, std::function<void()> work) {
    std::lock_guard lock(m_mutex);
    m_during[operation] = std::move(work);
}

// The entry is recorded before the work runs, so whatever the work records comes after it. The
// result is read beforehand too, so a SetResult made inside the work counts from the next call.
int RecordingRtcEngine::Call(const std::string& name, const std::string& args) {
    std::function<void()> during;
    int result = 0;
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(name + "(" + args + ")");
        auto found = m_results.find(name);
        result = found != m_results.end() ? found->second : 0;
        auto work = m_during.find(name);
        if (work != m_during.end()) during = work->second;
    }
    // Runs without the lock because the work may call this object again, and locking a std::mutex
    // twice on one thread is undefined.
    if (during) during();
    return result;
}

int RecordingRtcEngine::initialize(const qxrtc::EngineContext& context) {
    const int result = Call("initialize", Text(context.appId));
    // A refused initialize keeps no new handler, so no event can reach an adapter whose Init
    // failed.
    if (result == 0) {
        std::lock_guard lock(m_mutex);
        m_handler = context.eventHandler;
    }
    return result;
}

// Both pointers are dropped whatever the result is. The object itself is not deleted, so the same
// recorder can be initialised again.
int RecordingRtcEngine::release() {
    const int result = Call("release", "");
    std::lock_guard lock(m_mutex);
    m_handler = nullptr;
    m_observer = nullptr;
    return result;
}

int RecordingRtcEngine::setLogFile(const char* filePath) { return Call("setLogFile", Text(filePath)); }

int RecordingRtcEngine::setLogFilter(uint32_t filter) { return Call("setLogFilter", std::to_string(filter)); }

int RecordingRtcEngine::setAudioProfile(int profile) {
    return Call("setAudioProfile", std::to_string(profile));
}

int RecordingRtcEngine::joinChannel(const char* channelId, uint64_t uid) {
    return Call("joinChannel", Text(channelId) + "," + std::to_string(uid));
}

int RecordingRtcEngine::leaveChannel() {
    const int result = Call("leaveChannel", "");
    // Like the engine: the leave is answered on the caller's thread before leaveChannel returns.
    if (qxrtc::IRtcEngineEventHandler* handler = result == 0 ? Handler() : nullptr) {
        // Called with no lock held, so the handler is free to call the engine again. After a
        // failure, or with no handler stored, nothing is raised.
        handler->onLeaveChannel();
    }
    return result;
}

int RecordingRtcEngine::muteLocalAudioStream(bool mute) {
    return Call("muteLocalAudioStream", mute ? "1" : "0");
}

int RecordingRtcEngine::muteAllRemoteAudioStreams(bool mute) {
    return Call("muteAllRemoteAudioStreams", mute ? "1" : "0");
}

int RecordingRtcEngine::muteRemoteAudioStream(uint64_t uid, bool mute) {
    return Call("muteRemoteAudioStream", std::to_string(uid) + "," + (mute ? "1" : "0"));
}

int RecordingRtcEngine::enabelAudioVolumeIndication(int intervalMs, int smooth) {
    return Call("enabelAudioVolumeIndication", std::to_string(intervalMs) + "," + std::to_string(smooth));
}

int RecordingRtcEngine::registerAudioFrameObserver(qxrtc::IAudioFrameObserver* observer) {
    // A fixed word stands for the pointer, because an address would change from run to run and
    // could not be compared.
    const int result = Call("registerAudioFrameObserver", observer != nullptr ? "observer" : "<null>");
    std::lock_guard lock(m_mutex);
    m_observer = observer;
    return result;
}

int RecordingRtcEngine::setParameters(const char* parameters) {
    return Call("setParameters", Text(parameters));
}

const char* RecordingRtcEngine::getVersion() {
    // The result of Call is ignored, so SetResult has no effect on the version text.
    Call("getVersion", "");
    return "9.8.7";
}

int RecordingRtcEngine::playoutDevices() { return Call("playoutDevices", ""); }

int RecordingRtcEngine::recordingDevices() { return Call("recordingDevices", ""); }

// The two buffers are left unwritten, even when the result is 0.
int RecordingRtcEngine::playoutDeviceName(uint16_t index, char*, char*) {
    return Call("playoutDeviceName", std::to_string(index));
}

int RecordingRtcEngine::recordingDeviceName(uint16_t index, char*, char*) {
    return Call("recordingDeviceName", std::to_string(index));
}

int RecordingRtcEngine::setPlayoutDevice(uint16_t index) {
    // Recorded under a name of its own, so that a test can tell selection by index from selection
    // by id.
    return Call("setPlayoutDeviceIndex", std::to_string(index));
}

int RecordingRtcEngine::setPlayoutDevice(const char* deviceId) {
    return Call("setPlayoutDevice", Text(deviceId));
}

int RecordingRtcEngine::setRecordingDevice(uint16_t index) {
    return Call("setRecordingDeviceIndex", std::to_string(index));
}

int RecordingRtcEngine::setRecordingDevice(const char* deviceId) {
    return Call("setRecordingDevice", Text(deviceId));
}

int RecordingRtcEngine::addPushRtmpStreamUrl(const qxrtc::RtmpStreamConfig& config) {
    return Call("addPushRtmpStreamUrl", Text(config.url) + "," + std::to_string(config.bitRate) + "," +
                                            std::to_string(config.sampleRate) + "," +
                                            std::to_string(config.channel) + "," +
                                            std::to_string(config.volIndicateType));
}

int RecordingRtcEngine::removePushRtmpStreamUrl() { return Call("removePushRtmpStreamUrl", ""); }
