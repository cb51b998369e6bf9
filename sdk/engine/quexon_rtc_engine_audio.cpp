// The engine's operations on the local audio: device lists and selection, the local, all-remote and
// per-user mutes, the echo-cancellation and noise-suppression switches of setParameters, and the
// periodic volume indication.
//
// Threads: the public operations run on the application's threads. Everything that touches the audio
// device module or the processing module's configuration is handed to the RTC thread (WebRTC's worker
// thread, where the voice engine drives the device module itself) and waited for. The volume indication
// runs on its own timer thread "VolumeIndication": it reads the connections under the connection map's
// lock and only lock-free level meters, and calls the handler once the lock is released.

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/engine/audio_device_ids.h"
#include "sdk/engine/engine_parameters.h"
#include "sdk/engine/engine_thread_scope.h"
#include "sdk/engine/quexon_rtc_engine_impl.h"
#include "sdk/engine/qx_log.h"

namespace qxrtc {
namespace {

constexpr const char* kTag = "QuexonRtcEngineImpl";
// Size of the name and GUID buffers in selectDeviceById. WebRTC's device name calls are not told
// how large a buffer is and may fill kAdmMaxDeviceNameSize and kAdmMaxGuidSize characters, so this
// must not fall below either constant.
constexpr size_t kDeviceIdBufferSize = 512;

std::string operationName(const char* operation) {
    return std::string("qxrtc::QuexonRtcEngineImpl::") + operation;
}

void log(int level, const std::string& message) { writeLog(level, kTag, message); }

const char* boolText(bool value) { return value ? "true" : "false"; }

// Logs and hands back the result code in one step, so that a public operation can leave with
// "return notInitialized();" before it touches members that exist only after initialization.
int notInitialized() {
    log(kLogWarning, "RtcEngine is not init!");
    return kResultNotInitialized;
}

// RTC thread. WebRTC's PulseAudio module names its devices but leaves their GUID empty: the device's
// PulseAudio name takes its place, when the kept list (null without the device watch) still holds the
// device under the same description.
int deviceName(webrtc::AudioDeviceModule& adm, const AudioDeviceIds* ids, bool recording, uint16_t index,
               char* name, char* guid, size_t guidSize) {
    const int result =
        recording ? adm.RecordingDeviceName(index, name, guid) : adm.PlayoutDeviceName(index, name, guid);
    webrtc::AudioDeviceModule::AudioLayer layer = webrtc::AudioDeviceModule::kPlatformDefaultAudio;
    // The order of the tests matters: guid is read only after a successful lookup, because a
    // failed one may have left the buffer unwritten. A GUID that the module did fill in is kept,
    // and on another audio layer an empty one stays empty.
    if (result != 0 || guid[0] != '\0' || adm.ActiveAudioLayer(&layer) != 0 ||
        layer != webrtc::AudioDeviceModule::kLinuxPulseAudio) {
        return result;
    }
    const std::optional<std::vector<AudioDeviceIds::Device>> devices =
        ids != nullptr ? ids->list(recording) : std::nullopt;
    // A missing id does not fail the lookup: result is 0 here, so the caller still gets the name,
    // with an empty guid.
    if (!devices || index >= devices->size()) {
        log(kLogWarning, std::string("no PulseAudio id for device ") + std::to_string(index) + ": " + name);
        return result;
    }
    const AudioDeviceIds::Device& device = (*devices)[index];
    // Entry 0 is WebRTC's default device, whose name carries a "default: " prefix and so would not
    // equal the description; it is accepted by position alone. For the others the description is
    // cut to the length WebRTC can return: with a limit of 128, a 200-character description is
    // compared by its first 127 characters.
    if (index == 0 || device.description.compare(0, webrtc::kAdmMaxDeviceNameSize - 1, name) == 0) {
        std::strncpy(guid, device.id.c_str(), guidSize - 1);
        // strncpy writes no terminator when the id has guidSize - 1 characters or more, so the
        // last byte is set here. guidSize must be at least 1.
        guid[guidSize - 1] = '\0';
    } else {
        // The kept list and WebRTC's enumeration disagree at this index. Leaving guid empty avoids
        // pairing the name with the id of a different device.
        log(kLogWarning, std::string("devices changed while listing them: ") + name);
    }
    return result;
}

std::string indexOutOfRange(uint16_t index, int count) {
    return "index > num: " + std::to_string(index) + " < " + std::to_string(count);
}

}  // namespace

// ---- mute ------------------------------------------------------------------------------------------

int QuexonRtcEngineImpl::muteLocalAudioStream(bool mute) {
    log(kLogInfo, operationName("muteLocalAudioStream") + ": " + boolText(mute));
    if (!m_isInit.load()) {
        return notInitialized();
    }
    const rtc::scoped_refptr<webrtc::AudioTrackInterface>& track = m_pcFactory->localAudioTrack();
    if (!track) {
        log(kLogWarning, "m_localAudioTrack is null");
        return kResultNotAvailable;
    }
    track->set_enabled(!mute);
    // Kept beside the track's own state so that volumeIndicationTask can read it from the timer
    // thread without touching the track.
    m_localMuted.store(mute);
    return kResultOk;
}

int QuexonRtcEngineImpl::muteAllRemoteAudioStreams(bool mute) {
    log(kLogInfo, operationName("muteAllRemoteAudioStreams") + ": " + boolText(mute));
    // The indicator takes the switch before the checks below, so it holds the new value even when
    // the call then returns an error.
    m_volumeIndicator.setMuteAllRemote(mute);
    if (!m_isInit.load()) {
        return notInitialized();
    }
    if (!m_pcFactory->adm()) {
        log(kLogWarning, "ADM is null");
        return kResultNotAvailable;
    }
    // This silences the output device as a whole. The tracks switched by muteRemoteAudioStream are
    // left alone, so a user muted there is still muted once this mute is lifted.
    m_rtcThread->BlockingCall([&] { m_pcFactory->adm()->SetSpeakerMute(mute); });
    m_frameGate.setPlayoutMuted(mute);
    return kResultOk;
}

int QuexonRtcEngineImpl::muteRemoteAudioStream(uint64_t uid, bool mute) {
    log(kLogInfo,
        operationName("muteRemoteAudioStream") + ":[" + std::to_string(uid) + "] - : " + boolText(mute));
    if (!m_isInit.load()) {
        return notInitialized();
    }
    // The lookup goes in two steps, uid to handle id under the map's lock and then handle id to
    // connection on the RTC thread. The connection can be deleted between them, which is why
    // withConnection's answer is checked as well.
    const std::optional<uint64_t> handleId = m_pcManager->handleIdOfFeed(uid);
    if (!handleId) {
        log(kLogWarning, "not found in m_uid2HandleId");
        return kResultFailed;
    }
    // Stays at failure unless the lambda reaches the track. The lambda writes it on the RTC
    // thread, and withConnection waits for that to finish, so a plain int is enough.
    int result = kResultFailed;
    const bool found = m_pcManager->withConnection(*handleId, [&](JanusConnection& connection) {
        if (!connection.track) {
            log(kLogWarning, "JanusConnection is null");
            return;
        }
        connection.track->set_enabled(!mute);
        result = kResultOk;
    });
    if (!found) {
        log(kLogWarning, "not found PeerConnection");
    }
    return result;
}

// ---- processing switches ---------------------------------------------------------------------------

int QuexonRtcEngineImpl::setParameters(const char* parameters) {
    if (!m_isInit.load()) {
        return notInitialized();
    }
    const std::string text = parameters != nullptr ? parameters : "";
    const std::optional<EngineParameters> parsed = EngineParameters::parse(text);
    if (!parsed) {
        log(kLogError, "Parameters format is invalid: " + text);
        return kResultInvalidArgument;
    }
    // A switch that the text does not mention is empty here and keeps its current setting. One
    // that is given is applied first and then remembered for restoreRequestedProcessing, even if
    // setEnableAec returned early for want of a processing module.
    if (parsed->aec) {
        log(kLogInfo, std::string("Settings channged: apm.aec = ") + boolText(*parsed->aec));
        setEnableAec(*parsed->aec);
        m_aecRequested.store(*parsed->aec);
    }
    if (parsed->ns) {
        log(kLogInfo, std::string("Settings channged: apm.ns = ") + boolText(*parsed->ns));
        setEnableNs(*parsed->ns);
        m_nsRequested.store(*parsed->ns);
    }
    return kResultOk;
}

void QuexonRtcEngineImpl::setEnableAec(bool enabled) {
    log(kLogInfo, std::string("enableAec: ") + boolText(enabled));
    // restoreRequestedProcessing calls this without checks of its own, so the thread, the factory
    // and the processing module are tested here.
    if (!m_rtcThread || !m_pcFactory || !m_pcFactory->apm()) {
        return;
    }
    m_rtcThread->BlockingCall([&] {
        // ApplyConfig replaces the whole configuration, so the current one is read first and a
        // single field changed; starting from a fresh Config would reset the other settings to
        // their defaults. Reading and applying in one RTC-thread task keeps a concurrent
        // setEnableNs from being overwritten with an older copy.
        webrtc::AudioProcessing::Config config = m_pcFactory->apm()->GetConfig();
        config.echo_canceller.enabled = enabled;
        m_pcFactory->apm()->ApplyConfig(config);
    });
}

void QuexonRtcEngineImpl::setEnableNs(bool enabled) {
    log(kLogInfo, std::string("enableNs: ") + boolText(enabled));
    if (!m_rtcThread || !m_pcFactory || !m_pcFactory->apm()) {
        return;
    }
    // Same read, change and apply in one task as in setEnableAec, for the same reason: split in
    // two, it could undo an echo-cancellation change made in between.
    m_rtcThread->BlockingCall([&] {
        webrtc::AudioProcessing::Config config = m_pcFactory->apm()->GetConfig();
        config.noise_suppression.enabled = enabled;
        m_pcFactory->apm()->ApplyConfig(config);
    });
}

void QuexonRtcEngineImpl::resetRequestedProcessing() {
    // With the requests equal to the references, a later restoreRequestedProcessing finds no
    // difference and changes nothing.
    m_aecRequested.store(m_aecReference);
    m_nsRequested.store(m_nsReference);
}

void QuexonRtcEngineImpl::restoreRequestedProcessing() {
    // The request is compared with the reference, not with the module's present configuration, so
    // this suits a module that stands at its reference settings. With a reference of true and a
    // request of false, setEnableAec(false) is called; with both true, nothing is done.
    if (const bool aec = m_aecRequested.load(); aec != m_aecReference) {
        log(kLogInfo, "restore aec setting");
        setEnableAec(aec);
    }
    if (const bool ns = m_nsRequested.load(); ns != m_nsReference) {
        log(kLogInfo, "restore ns setting");
        setEnableNs(ns);
    }
}

// ---- volume indication -----------------------------------------------------------------------------

int QuexonRtcEngineImpl::enabelAudioVolumeIndication(int intervalMs, int smooth) {
    log(kLogInfo, operationName("enabelAudioVolumeIndication") + " - " + std::to_string(intervalMs));
    if (!m_isInit.load()) {
        return notInitialized();
    }
    // A timer without a period would run the task back to back on a core of its own.
    if (intervalMs <= 0) {
        log(kLogWarning, "enabelAudioVolumeIndication: interval must be positive");
        return kResultInvalidArgument;
    }
    m_volumeIndicator.setSmooth(smooth);
    // Stopping first lets a repeated call replace the earlier interval. The new task captures
    // this, so the timer has to be stopped before the engine goes away.
    m_volumeTimer.stop();
    m_volumeTimer.setInterval([this] { volumeIndicationTask(); }, intervalMs, "VolumeIndication");
    return kResultOk;
}

void QuexonRtcEngineImpl::volumeIndicationTask() {
    EngineThreadScope scope(EngineThread::kVolume);
    // The timer runs independently of joining, so a tick outside a joined session ends here
    // without a callback.
    if (!m_isJoined.load() || !m_pcManager) {
        return;
    }
    // The sent level is measured on the processed capture frames; a disabled track is muted by WebRTC
    // only after that point, so a muted stream is reported as silence here.
    const AudioLevelMeter& captureLevel = m_pcFactory->apm()->captureLevel();
    const int ownLevel = m_localMuted.load() ? AudioLevelMeter::kSilence : captureLevel.level();
    // Opens a new round and must precede the adds below; the speakers and the count handed to the
    // handler are the outcome of this round.
    m_volumeIndicator.begin();
    // The lambda runs with the map's mutex held. Waiting for the RTC thread in it could deadlock,
    // since that thread takes the same mutex to change the map; hence only stored fields and level
    // meters are read.
    m_pcManager->forEachConnection([&](JanusConnection& connection) {
        if (!connection.peerConnection) {
            return true;
        }
        if (connection.isPublisher) {
            m_volumeIndicator.addOwn(connection.level, ownLevel);
        } else {
            // An empty optional means that no track has been received, which the indicator can
            // tell apart from a received track whose level is silent.
            const std::optional<int> level = connection.hasReceivedTrack.load()
                                                 ? std::optional<int>(connection.receivedLevel.level())
                                                 : std::nullopt;
            m_volumeIndicator.addRemote(connection.feedId, connection.level, level);
        }
        // Returning false ends the visit. Connections are visited in ascending handle-id order, so
        // once the indicator is full those with higher ids are left out of this round.
        return !m_volumeIndicator.full();
    });
    // The pointer is fetched once, so the null test and the call use the same handler. With the
    // map's lock released, the handler may call operations that look up connections, such as
    // muteRemoteAudioStream.
    if (IRtcEngineEventHandler* eventHandler = handler()) {
        eventHandler->onAudioVolumeIndication(m_volumeIndicator.speakers(), m_volumeIndicator.count());
    }
}

// ---- devices ---------------------------------------------------------------------------------------

std::unique_ptr<AudioDeviceWatch> QuexonRtcEngineImpl::startDeviceWatch() {
    webrtc::AudioDeviceModule::AudioLayer layer = webrtc::AudioDeviceModule::kPlatformDefaultAudio;
    // Only the PulseAudio layer leaves GUIDs for deviceName to fill in, so only there is a watch
    // started. A missing device module or a failed layer query gives false, and the caller gets
    // null.
    const bool pulse = m_rtcThread->BlockingCall([&] {
        return m_pcFactory->adm() && m_pcFactory->adm()->ActiveAudioLayer(&layer) == 0 &&
               layer == webrtc::AudioDeviceModule::kLinuxPulseAudio;
    });
    return pulse ? AudioDeviceWatch::start() : nullptr;
}

const AudioDeviceIds* QuexonRtcEngineImpl::deviceIds() const {
    // The pointer refers into the watch and is valid only as long as m_deviceWatch is. Null is an
    // accepted value: deviceName then leaves the GUID as WebRTC returned it.
    return m_deviceWatch ? &m_deviceWatch->ids() : nullptr;
}

int QuexonRtcEngineImpl::playoutDevices() {
    if (!m_isInit.load()) {
        return notInitialized();
    }
    if (!m_pcFactory->adm()) {
        log(kLogWarning, operationName("playoutDevices") + "adm is null");
        return kResultNotAvailable;
    }
    // The braces widen the module's 16-bit count to int, which becomes the result type of the
    // blocking call. A negative value from the module reaches the caller unchanged.
    return m_rtcThread->BlockingCall([&] { return int{m_pcFactory->adm()->PlayoutDevices()}; });
}

int QuexonRtcEngineImpl::recordingDevices() {
    if (!m_isInit.load()) {
        return notInitialized();
    }
    if (!m_pcFactory->adm()) {
        log(kLogWarning, operationName("recordingDevices") + "adm is null");
        return kResultNotAvailable;
    }
    return m_rtcThread->BlockingCall([&] { return int{m_pcFactory->adm()->RecordingDevices()}; });
}

int QuexonRtcEngineImpl::playoutDeviceName(uint16_t index, char* name, char* guid) {
    if (!m_isInit.load()) {
        return notInitialized();
    }
    if (!m_pcFactory->adm()) {
        log(kLogWarning, "ADM is null");
        return kResultNotAvailable;
    }
    // Only null can be detected here. The caller must supply at least kAdmMaxDeviceNameSize bytes
    // for name and kAdmMaxGuidSize bytes for guid.
    if (name == nullptr || guid == nullptr) {
        log(kLogWarning, "name or guid is null");
        return kResultNotAvailable;
    }
    webrtc::AudioDeviceModule& adm = *m_pcFactory->adm();
    return m_rtcThread->BlockingCall([&] {
        const int count = adm.PlayoutDevices();
        // index is promoted to int, so a negative count rejects every index: 0 >= -1 holds. With
        // three devices, 0 to 2 pass and 3 is refused. Count and lookup share one RTC-thread task,
        // so no other task on that thread runs between them.
        if (index >= count) {
            log(kLogWarning, indexOutOfRange(index, count));
            // The lambda's return type is deduced, so this branch must yield int just as
            // deviceName does.
            return int{kResultInvalidArgument};
        }
        return deviceName(adm, deviceIds(), false, index, name, guid, webrtc::kAdmMaxGuidSize);
    });
}

int QuexonRtcEngineImpl::recordingDeviceName(uint16_t index, char* name, char* guid) {
    if (!m_isInit.load()) {
        return notInitialized();
    }
    if (!m_pcFactory->adm()) {
        log(kLogWarning, operationName("recordingDeviceName") + "adm is null");
        return kResultNotAvailable;
    }
    if (name == nullptr || guid == nullptr) {
        log(kLogWarning, "name or guid is null");
        return kResultNotAvailable;
    }
    webrtc::AudioDeviceModule& adm = *m_pcFactory->adm();
    return m_rtcThread->BlockingCall([&] {
        const int count = adm.RecordingDevices();
        if (index >= count) {
            log(kLogWarning, indexOutOfRange(index, count));
            return int{kResultInvalidArgument};
        }
        // true selects the recording side, both for the module's call and for the kept id list,
        // and must match the RecordingDevices count tested above.
        return deviceName(adm, deviceIds(), true, index, name, guid, webrtc::kAdmMaxGuidSize);
    });
}

int QuexonRtcEngineImpl::setPlayoutDevice(uint16_t index) {
    log(kLogInfo, operationName("setPlayoutDevice") + " - " + std::to_string(index));
    if (!m_isInit.load()) {
        return notInitialized();
    }
    if (!m_pcFactory->adm()) {
        log(kLogWarning, "adm is null");
        return kResultNotAvailable;
    }
    webrtc::AudioDeviceModule& adm = *m_pcFactory->adm();
    return m_rtcThread->BlockingCall([&] {
        const int count = adm.PlayoutDevices();
        if (index >= count) {
            log(kLogWarning, indexOutOfRange(index, count));
            return int{kResultInvalidArgument};
        }
        // The module's own result is passed on, 0 for success, rather than being mapped to one of
        // the engine's result codes.
        return int{adm.SetPlayoutDevice(index)};
    });
}

int QuexonRtcEngineImpl::setRecordingDevice(uint16_t index) {
    log(kLogInfo, operationName("setRecordingDevice") + " - " + std::to_string(index));
    if (!m_isInit.load()) {
        return notInitialized();
    }
    if (!m_pcFactory->adm()) {
        log(kLogWarning, "adm is null");
        return kResultNotAvailable;
    }
    webrtc::AudioDeviceModule& adm = *m_pcFactory->adm();
    return m_rtcThread->BlockingCall([&] {
        const int count = adm.RecordingDevices();
        if (index >= count) {
            log(kLogWarning, indexOutOfRange(index, count));
            return int{kResultInvalidArgument};
        }
        return int{adm.SetRecordingDevice(index)};
    });
}

int QuexonRtcEngineImpl::setPlayoutDevice(const char* deviceId) {
    // Must come before the log line, which appends deviceId to a std::string and would be
    // undefined for null.
    if (deviceId == nullptr) {
        log(kLogWarning, "setPlayoutDevice: deviceId is null");
        return kResultNotAvailable;
    }
    log(kLogInfo, operationName("setPlayoutDevice") + ": [deviceId](" + deviceId + ")");
    if (!m_isInit.load()) {
        return notInitialized();
    }
    // The device module is tested first because selectDeviceById dereferences it. A missing module
    // and an id that matches nothing both end in kResultFailed, whereas the overload taking an
    // index reports a missing module as kResultNotAvailable.
    if (m_pcFactory->adm() && selectDeviceById(deviceId, false)) {
        return kResultOk;
    }
    log(kLogError, std::string("Fail to setPlayoutDevice: ") + deviceId);
    return kResultFailed;
}

int QuexonRtcEngineImpl::setRecordingDevice(const char* deviceId) {
    if (deviceId == nullptr) {
        log(kLogWarning, "setRecordingDevice: deviceId is null");
        return kResultNotAvailable;
    }
    log(kLogInfo, operationName("setRecordingDevice") + ": [deviceId](" + deviceId + ")");
    if (!m_isInit.load()) {
        return notInitialized();
    }
    // As for playout, the test of the device module has to stay on the left of the search.
    if (m_pcFactory->adm() && selectDeviceById(deviceId, true)) {
        return kResultOk;
    }
    log(kLogError, std::string("Fail to setRecordingDevice: ") + deviceId);
    return kResultFailed;
}

// A device that matches but cannot be selected does not end the search: another may carry the same id.
bool QuexonRtcEngineImpl::selectDeviceById(const char* deviceId, bool recording) {
    // Precondition: the device module exists; both callers test it. The search and the selection
    // run as one RTC-thread task, so an index is used right after its id was read.
    webrtc::AudioDeviceModule& adm = *m_pcFactory->adm();
    return m_rtcThread->BlockingCall([&] {
        const int count = recording ? adm.RecordingDevices() : adm.PlayoutDevices();
        // A zero or negative count skips the loop and reports that nothing was selected.
        for (int index = 0; index < count; ++index) {
            // Fresh zeroed buffers for each device, so that an id left from the previous one
            // cannot be taken for a match when this device supplies none.
            std::array<char, kDeviceIdBufferSize> name{};
            std::array<char, kDeviceIdBufferSize> guid{};
            const auto device = static_cast<uint16_t>(index);
            const int found =
                deviceName(adm, deviceIds(), recording, device, name.data(), guid.data(), guid.size());
            if (found != 0 || std::strcmp(guid.data(), deviceId) != 0) {
                continue;
            }
            const int selected = recording ? adm.SetRecordingDevice(device) : adm.SetPlayoutDevice(device);
            if (selected == 0) {
                return true;
            }
        }
        return false;
    });
}

}  // namespace qxrtc
