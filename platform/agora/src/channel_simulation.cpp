// The simulated channel: join and leave, remote users, volume indications, token events and the send
// path, as the vendor's SDK would show them to an application.
#include "channel_simulation.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "flat_json.h"

namespace agora::standin {

namespace {

bool ValidChannelName(const std::string& name) {
    static const std::string kAllowed = " !#$%&()+-:;<=.>?@[]^_{}|~,";
    if (name.empty() || name.size() > 64) {
        return false;
    }
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && kAllowed.find(c) == std::string::npos) {
            return false;
        }
    }
    return true;
}

rtc::uid_t RandomUid() {
    std::random_device device;
    return std::uniform_int_distribution<rtc::uid_t>(100000, 0x7fffffff)(device);
}

unsigned long Number(const std::vector<std::string>& words, size_t index, unsigned long fallback) {
    if (index >= words.size()) {
        return fallback;
    }
    return std::strtoul(words[index].c_str(), nullptr, 10);
}

std::string Rest(const std::vector<std::string>& words, size_t from) {
    std::string text;
    for (size_t i = from; i < words.size(); ++i) {
        text += (i == from ? "" : " ") + words[i];
    }
    return text;
}

}  // namespace

ChannelSimulation::~ChannelSimulation() { shutdown(); }

void ChannelSimulation::record(const std::string& name, std::initializer_list<std::string> args) {
    m_callLog.write(m_audio.frameCount(), name, args);
}

int ChannelSimulation::guardLocked(const std::string& failure) const {
    if (!m_initialized) {
        return -rtc::ERR_NOT_INITIALIZED;
    }
    if (!failure.empty() && m_settings.fails(failure)) {
        return -rtc::ERR_FAILED;
    }
    return 0;
}

int ChannelSimulation::initialize(const rtc::RtcEngineContext& context) {
    std::lock_guard lock(m_stateMutex);
    if (m_initialized || m_released) {
        return m_initialized ? 0 : -rtc::ERR_NOT_INITIALIZED;
    }
    m_settings = StandinSettings::FromEnvironment();
    m_callLog.open(m_settings.callLogPath);
    record("initialize", {CallLog::Text(context.appId)});
    if (m_settings.fails("initialize")) {
        return -rtc::ERR_FAILED;
    }
    if (context.appId == nullptr || *context.appId == '\0') {
        return -rtc::ERR_INVALID_APP_ID;
    }
    m_handler = context.eventHandler;
    m_initialized = true;
    m_events.start();
    if (!m_settings.controlPath.empty()) {
        bool listening = m_control.start(m_settings.controlPath, [this](const std::string& line) {
            m_events.post([this, line] { execute(line); });
        });
        record(listening ? "controlChannel" : "controlChannelFailed", {m_settings.controlPath});
    }
    return 0;
}

void ChannelSimulation::shutdown() {
    {
        std::lock_guard lock(m_stateMutex);
        if (m_released) {
            return;
        }
        record("release");
        m_released = true;
        m_initialized = false;
        m_state = State::Idle;
        ++m_generation;
    }
    m_control.stop();
    {
        std::lock_guard audioLock(m_audioMutex);
        m_audio.stop();
    }
    m_events.stop();
    m_audio.setObserver(nullptr);
}

int ChannelSimulation::disableVideo() {
    record("disableVideo");
    std::lock_guard lock(m_stateMutex);
    return guardLocked("");
}

int ChannelSimulation::queryInterface(int iid) {
    record("queryInterface", {std::to_string(iid)});
    std::lock_guard lock(m_stateMutex);
    if (int error = guardLocked("query" + std::to_string(iid))) {
        return error;
    }
    bool known = iid == rtc::AGORA_IID_AUDIO_DEVICE_MANAGER || iid == rtc::AGORA_IID_RTC_ENGINE_PARAMETER ||
                 iid == rtc::AGORA_IID_MEDIA_ENGINE;
    return known ? 0 : -rtc::ERR_INVALID_ARGUMENT;
}

void ChannelSimulation::releaseInterface(int iid) { record("releaseInterface", {std::to_string(iid)}); }

int ChannelSimulation::setChannelProfile(int profile) {
    record("setChannelProfile", {std::to_string(profile)});
    std::lock_guard lock(m_stateMutex);
    if (int error = guardLocked("")) {
        return error;
    }
    return profile == 0 || profile == 1 ? 0 : -rtc::ERR_INVALID_ARGUMENT;
}

int ChannelSimulation::setClientRole(int role) {
    record("setClientRole", {std::to_string(role)});
    std::lock_guard lock(m_stateMutex);
    if (int error = guardLocked("")) {
        return error;
    }
    return role == rtc::CLIENT_ROLE_BROADCASTER || role == rtc::CLIENT_ROLE_AUDIENCE
               ? 0
               : -rtc::ERR_INVALID_ARGUMENT;
}

int ChannelSimulation::setAudioProfile(int profile, int scenario) {
    record("setAudioProfile", {std::to_string(profile), std::to_string(scenario)});
    std::lock_guard lock(m_stateMutex);
    if (int error = guardLocked("")) {
        return error;
    }
    if (profile < 0 || profile > 5 || scenario < 0 || scenario > 4) {
        return -rtc::ERR_INVALID_ARGUMENT;
    }
    m_profileRate = profile == rtc::AUDIO_PROFILE_SPEECH_STANDARD ? 32000 : 48000;
    m_profileChannels = profile == rtc::AUDIO_PROFILE_MUSIC_STANDARD_STEREO ||
                                profile == rtc::AUDIO_PROFILE_MUSIC_HIGH_QUALITY_STEREO
                            ? 2
                            : 1;
    return 0;
}

int ChannelSimulation::joinChannel(const char* token, const char* channelId, const char* info,
                                   rtc::uid_t uid) {
    record("joinChannel",
           {CallLog::Fingerprint(token), CallLog::Text(channelId), CallLog::Text(info), std::to_string(uid)});
    uint64_t generation = 0;
    int delayMs = 0;
    {
        std::lock_guard lock(m_stateMutex);
        if (int error = guardLocked("join")) {
            return error;
        }
        if (channelId == nullptr) {
            return -rtc::ERR_INVALID_ARGUMENT;
        }
        if (m_state != State::Idle) {
            return -rtc::ERR_JOIN_CHANNEL_REJECTED;
        }
        m_state = State::Joining;
        generation = ++m_generation;
        m_channel = channelId;
        m_token = token != nullptr ? token : "";
        m_uid = uid != 0 ? uid : (m_settings.uidForZero != 0 ? m_settings.uidForZero : RandomUid());
        m_joinCalled = Clock::now();
        delayMs = m_settings.joinDelayMs;
    }
    m_events.post([this, generation] { finishJoin(generation); }, delayMs);
    return 0;
}

void ChannelSimulation::finishJoin(uint64_t generation) {
    std::string channel;
    rtc::uid_t uid = 0;
    int elapsed = 0;
    int rate = 0;
    int channels = 0;
    {
        std::lock_guard lock(m_stateMutex);
        if (generation != m_generation || m_state != State::Joining) {
            return;
        }
        if (!ValidChannelName(m_channel)) {
            m_state = State::Idle;
            channel.clear();
        } else {
            m_state = State::Joined;
            m_joinedAt = Clock::now();
            channel = m_channel;
            for (const auto& [user, volume] : m_settings.users) {
                m_users[user] = volume;
            }
        }
        uid = m_uid;
        elapsed = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_joinCalled).count());
        rate = m_settings.recordRate != 0 ? m_settings.recordRate : m_profileRate;
        channels = m_settings.recordChannels != 0 ? m_settings.recordChannels : m_profileChannels;
    }
    if (channel.empty()) {
        record("onError", {"102"});
        deliver([](rtc::IRtcEngineEventHandler& h) {
            h.onError(rtc::ERR_INVALID_CHANNEL_NAME, "invalid channel name");
        });
        return;
    }
    {
        std::lock_guard audioLock(m_audioMutex);
        {
            std::lock_guard lock(m_stateMutex);
            if (generation != m_generation) {
                return;
            }
        }
        m_audio.setFormat(rate, channels);
        m_audio.start(m_settings.sentWavPath, m_settings.micToneHz, m_settings.micAmplitude);
    }
    record("onJoinChannelSuccess", {channel, std::to_string(uid), std::to_string(elapsed)});
    deliver([&](rtc::IRtcEngineEventHandler& h) { h.onJoinChannelSuccess(channel.c_str(), uid, elapsed); });
    for (const auto& [user, volume] : m_settings.users) {
        record("onUserJoined", {std::to_string(user)});
        deliver([user = user](rtc::IRtcEngineEventHandler& h) { h.onUserJoined(user, 0); });
    }
    for (const auto& scheduled : m_settings.afterJoin) {
        m_events.post(
            [this, generation, command = scheduled.command] {
                bool current = false;
                {
                    std::lock_guard lock(m_stateMutex);
                    current = generation == m_generation;
                }
                if (current) {
                    execute(command);
                }
            },
            scheduled.afterMs);
    }
    std::lock_guard lock(m_stateMutex);
    startVolumeTicksLocked();
}

void ChannelSimulation::startVolumeTicksLocked() {
    if (m_state != State::Joined || m_volumeIntervalMs <= 0 || m_volumeGeneration == m_generation) {
        return;
    }
    m_volumeGeneration = m_generation;
    uint64_t generation = m_generation;
    m_events.post([this, generation] { volumeTick(generation); }, m_volumeIntervalMs);
}

void ChannelSimulation::volumeTick(uint64_t generation) {
    std::vector<rtc::AudioVolumeInfo> speakers;
    int interval = 0;
    {
        std::lock_guard lock(m_stateMutex);
        if (generation != m_generation || m_state != State::Joined || m_volumeIntervalMs <= 0) {
            if (generation == m_volumeGeneration) {
                m_volumeGeneration = 0;
            }
            return;
        }
        speakers.push_back({0, m_audio.takePeakLevel()});
        for (const auto& [user, volume] : m_users) {
            speakers.push_back({user, volume});
        }
        interval = m_volumeIntervalMs;
    }
    int total = 0;
    for (const auto& speaker : speakers) {
        total = std::max(total, static_cast<int>(speaker.volume));
    }
    deliver([&](rtc::IRtcEngineEventHandler& h) {
        h.onAudioVolumeIndication(speakers.data(), static_cast<unsigned int>(speakers.size()), total);
    });
    m_events.post([this, generation] { volumeTick(generation); }, interval);
}

int ChannelSimulation::elapsedSinceJoinLocked() const {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_joinedAt).count());
}

rtc::RtcStats ChannelSimulation::statsLocked() const {
    rtc::RtcStats stats;
    uint64_t frames = m_audio.frameCount();
    stats.duration =
        m_state == State::Joined ? static_cast<unsigned int>(elapsedSinceJoinLocked() / 1000) : 0;
    stats.txBytes = static_cast<unsigned int>(frames * 60);  // a 48 kbit/s encoder's 10 ms frames
    stats.rxBytes = static_cast<unsigned int>(frames * 60 * m_users.size());
    stats.txKBitRate = 48;
    stats.txAudioKBitRate = 48;
    stats.rxKBitRate = static_cast<unsigned short>(48 * m_users.size());
    stats.rxAudioKBitRate = stats.rxKBitRate;
    stats.userCount = static_cast<unsigned int>(m_users.size() + 1);
    stats.cpuAppUsage = 1.0;
    stats.cpuTotalUsage = 5.0;
    return stats;
}

int ChannelSimulation::leaveChannel() {
    record("leaveChannel");
    rtc::RtcStats stats;
    {
        std::lock_guard lock(m_stateMutex);
        if (int error = guardLocked("leave")) {
            return error;
        }
        if (m_state == State::Idle) {
            return 0;
        }
        stats = statsLocked();
        m_state = State::Idle;
        ++m_generation;
        m_users.clear();
    }
    AudioSendStats sent;
    {
        std::lock_guard audioLock(m_audioMutex);
        sent = m_audio.stop();
    }
    record("audioStats", {std::to_string(sent.frames), std::to_string(sent.maxObserverUs)});
    m_events.post([this, stats] {
        record("onLeaveChannel", {std::to_string(stats.duration)});
        deliver([&](rtc::IRtcEngineEventHandler& h) { h.onLeaveChannel(stats); });
    });
    return 0;
}

int ChannelSimulation::renewToken(const char* token) {
    record("renewToken", {CallLog::Fingerprint(token)});
    std::lock_guard lock(m_stateMutex);
    if (int error = guardLocked("")) {
        return error;
    }
    if (token == nullptr || *token == '\0') {
        return -rtc::ERR_INVALID_ARGUMENT;
    }
    m_token = token;
    return 0;
}

int ChannelSimulation::setRecordingDevice(const char* deviceId) {
    record("setRecordingDevice", {CallLog::Text(deviceId)});
    std::lock_guard lock(m_stateMutex);
    if (int error = guardLocked("")) {
        return error;
    }
    return deviceId != nullptr && *deviceId != '\0' ? 0 : -rtc::ERR_INVALID_ARGUMENT;
}

int ChannelSimulation::setPlaybackDevice(const char* deviceId) {
    record("setPlaybackDevice", {CallLog::Text(deviceId)});
    std::lock_guard lock(m_stateMutex);
    if (int error = guardLocked("")) {
        return error;
    }
    return deviceId != nullptr && *deviceId != '\0' ? 0 : -rtc::ERR_INVALID_ARGUMENT;
}

int ChannelSimulation::setParameters(const char* parameters) {
    record("setParameters", {CallLog::Text(parameters)});
    std::lock_guard lock(m_stateMutex);
    if (int error = guardLocked("parameters")) {
        return error;
    }
    if (parameters == nullptr || !ParseFlatJson(parameters)) {
        return -rtc::ERR_INVALID_ARGUMENT;
    }
    return 0;
}

int ChannelSimulation::setObject(const char* key, const char* value) {
    record("setObject", {CallLog::Text(key), CallLog::Text(value)});
    std::lock_guard lock(m_stateMutex);
    if (int error = guardLocked("object")) {
        return error;
    }
    if (key == nullptr || value == nullptr) {
        return -rtc::ERR_INVALID_ARGUMENT;
    }
    auto object = ParseFlatJson(value);
    if (!object) {
        return -rtc::ERR_INVALID_ARGUMENT;
    }
    if (std::strcmp(key, "che.audio.volume_indication") == 0) {
        m_volumeIntervalMs = std::atoi((*object)["interval"].c_str());
        startVolumeTicksLocked();
    }
    return 0;
}

int ChannelSimulation::setBool(const char* key, bool value) {
    record("setBool", {CallLog::Text(key), value ? "true" : "false"});
    std::lock_guard lock(m_stateMutex);
    if (int error = guardLocked("bool")) {
        return error;
    }
    return key != nullptr ? 0 : -rtc::ERR_INVALID_ARGUMENT;
}

int ChannelSimulation::registerAudioFrameObserver(media::IAudioFrameObserver* observer) {
    record("registerAudioFrameObserver", {observer != nullptr ? "observer" : "null"});
    {
        std::lock_guard lock(m_stateMutex);
        if (int error = guardLocked("")) {
            return error;
        }
    }
    m_audio.setObserver(observer);
    return 0;
}

void ChannelSimulation::deliver(const std::function<void(rtc::IRtcEngineEventHandler&)>& event) {
    rtc::IRtcEngineEventHandler* handler = nullptr;
    {
        std::lock_guard lock(m_stateMutex);
        handler = m_handler;
    }
    if (handler != nullptr) {
        event(*handler);
    }
}

void ChannelSimulation::execute(const std::string& command) {
    std::vector<std::string> words;
    std::istringstream stream(command);
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    if (words.empty()) {
        return;
    }
    const std::string& name = words[0];
    auto uid = static_cast<rtc::uid_t>(Number(words, 1, 0));
    std::unique_lock lock(m_stateMutex);
    const bool joined = m_state == State::Joined;
    if (name == "user_join" && joined && uid != 0) {
        m_users[uid] = static_cast<unsigned int>(Number(words, 2, 100));
        int elapsed = elapsedSinceJoinLocked();
        lock.unlock();
        record("onUserJoined", {std::to_string(uid)});
        deliver([&](rtc::IRtcEngineEventHandler& h) { h.onUserJoined(uid, elapsed); });
    } else if (name == "user_leave" && m_users.erase(uid) != 0) {
        auto reason = static_cast<rtc::USER_OFFLINE_REASON_TYPE>(Number(words, 2, 0));
        lock.unlock();
        record("onUserOffline", {std::to_string(uid), std::to_string(reason)});
        deliver([&](rtc::IRtcEngineEventHandler& h) { h.onUserOffline(uid, reason); });
    } else if (name == "volume" && m_users.count(uid) != 0) {
        m_users[uid] = static_cast<unsigned int>(Number(words, 2, 0));
    } else if (name == "error" || name == "warning") {
        lock.unlock();
        int code = static_cast<int>(Number(words, 1, 0));
        std::string message = Rest(words, 2);
        record(name == "error" ? "onError" : "onWarning", {std::to_string(code)});
        deliver([&](rtc::IRtcEngineEventHandler& h) {
            name == "error" ? h.onError(code, message.c_str()) : h.onWarning(code, message.c_str());
        });
    } else if (name == "request_token") {
        lock.unlock();
        record("onRequestToken");
        deliver([](rtc::IRtcEngineEventHandler& h) { h.onRequestToken(); });
    } else if (name == "token_will_expire") {
        std::string token = m_token;
        lock.unlock();
        record("onTokenPrivilegeWillExpire", {CallLog::Fingerprint(token.c_str())});
        deliver([&](rtc::IRtcEngineEventHandler& h) { h.onTokenPrivilegeWillExpire(token.c_str()); });
    } else if (name == "rejoin" && joined) {
        std::string channel = m_channel;
        rtc::uid_t self = m_uid;
        int elapsed = elapsedSinceJoinLocked();
        lock.unlock();
        record("onRejoinChannelSuccess", {channel, std::to_string(self)});
        deliver([&](rtc::IRtcEngineEventHandler& h) {
            h.onRejoinChannelSuccess(channel.c_str(), self, elapsed);
        });
    } else if (name == "audio_quality") {
        lock.unlock();
        int quality = static_cast<int>(Number(words, 2, 0));
        auto delay = static_cast<unsigned short>(Number(words, 3, 0));
        auto lost = static_cast<unsigned short>(Number(words, 4, 0));
        record("onAudioQuality", {std::to_string(uid), std::to_string(quality)});
        deliver([&](rtc::IRtcEngineEventHandler& h) { h.onAudioQuality(uid, quality, delay, lost); });
    } else if (name == "network_quality") {
        lock.unlock();
        int tx = static_cast<int>(Number(words, 2, 0));
        int rx = static_cast<int>(Number(words, 3, 0));
        record("onNetworkQuality", {std::to_string(uid), std::to_string(tx), std::to_string(rx)});
        deliver([&](rtc::IRtcEngineEventHandler& h) { h.onNetworkQuality(uid, tx, rx); });
    } else if (name == "lastmile_quality") {
        lock.unlock();
        int quality = static_cast<int>(Number(words, 1, 0));
        record("onLastmileQuality", {std::to_string(quality)});
        deliver([&](rtc::IRtcEngineEventHandler& h) { h.onLastmileQuality(quality); });
    } else if (name == "rtc_stats") {
        rtc::RtcStats stats = statsLocked();
        lock.unlock();
        record("onRtcStats");
        deliver([&](rtc::IRtcEngineEventHandler& h) { h.onRtcStats(stats); });
    } else if (name == "device_state" && words.size() >= 4) {
        lock.unlock();
        int type = static_cast<int>(Number(words, 2, 0));
        int state = static_cast<int>(Number(words, 3, 0));
        record("onAudioDeviceStateChanged", {words[1], std::to_string(type), std::to_string(state)});
        deliver([&](rtc::IRtcEngineEventHandler& h) {
            h.onAudioDeviceStateChanged(words[1].c_str(), type, state);
        });
    } else if (name == "record_format" && words.size() >= 3) {
        int rate = static_cast<int>(Number(words, 1, 0));
        int channels = static_cast<int>(Number(words, 2, 0));
        lock.unlock();
        if (rate >= 8000 && rate <= 96000 && rate % 100 == 0 && (channels == 1 || channels == 2)) {
            m_audio.setFormat(rate, channels);
            record("recordFormat", {std::to_string(rate), std::to_string(channels)});
        }
    } else {
        lock.unlock();
        record("ignoredCommand", {command});
    }
}

}  // namespace agora::standin
