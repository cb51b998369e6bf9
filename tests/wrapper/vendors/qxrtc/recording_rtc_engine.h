// RecordingRtcEngine: a stand-in for the in-house engine that records every call the adapter makes
// (as "name(arg,...)" texts, in order) and answers with results the test chooses. It keeps the
// handler and the observer it was given so that the test can raise events and hand over frames on
// threads of its own. Every member is guarded by m_mutex: calls arrive from the test's threads too.
#pragma once

#include <qxrtc/qxrtc.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class RecordingRtcEngine final : public qxrtc::IRtcEngine {
public:
    RecordingRtcEngine() = default;
    ~RecordingRtcEngine() override = default;

    // The engine that Create hands out; null makes Create fail like a missing engine.
    static void SetCurrent(RecordingRtcEngine* engine);
    static qxrtc::IRtcEngine* Create();

    std::vector<std::string> Calls() const;
    // The calls whose name is `name`, with their arguments.
    std::vector<std::string> CallsNamed(const std::string& name) const;
    // Adds an entry of the test's own (for example a signal seen on the event thread).
    void Record(const std::string& entry);
    void ClearCalls();
    // The result of every later call of `operation` (0 until set).
    void SetResult(const std::string& operation, int result);
    // Runs `work` inside every later call of `operation`, once the call is recorded, as the engine's own
    // threads go on while one of its operations runs.
    void SetDuring(const std::string& operation, std::function<void()> work);
    qxrtc::IRtcEngineEventHandler* Handler() const;
    qxrtc::IAudioFrameObserver* Observer() const;

    int initialize(const qxrtc::EngineContext& context) override;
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
    int registerAudioFrameObserver(qxrtc::IAudioFrameObserver* observer) override;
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
    int addPushRtmpStreamUrl(const qxrtc::RtmpStreamConfig& config) override;
    int removePushRtmpStreamUrl() override;

private:
    int Call(const std::string& name, const std::string& args);

    mutable std::mutex m_mutex;  // guards every member below
    std::vector<std::string> m_calls;
    std::map<std::string, int> m_results;
    std::map<std::string, std::function<void()>> m_during;
    qxrtc::IRtcEngineEventHandler* m_handler = nullptr;
    qxrtc::IAudioFrameObserver* m_observer = nullptr;
};
