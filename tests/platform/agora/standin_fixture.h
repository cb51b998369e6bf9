// Fixture of the stand-in SDK tests: a temporary folder, AGORA_STANDIN_* settings, and an event handler
// and frame observer that record what the simulated channel raises, with the thread it came on.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agora/media_engine.h"
#include "agora/rtc_engine.h"
#include "temp_dir.h"

// One callback in a common form: its numeric arguments in the order the handler lists them, its
// string, and the thread it ran on.
struct StandinEvent {
    std::string name;
    std::vector<long long> numbers;
    std::string text;
    std::thread::id thread;
};

// Callbacks arrive on the SDK's threads while the test thread waits and counts, so the event list
// is reached only under the mutex. Events are never removed, and counts therefore cover the
// handler's whole life.
class RecordingHandler : public agora::rtc::IRtcEngineEventHandler {
public:
    void onError(int err, const char* msg) override { add("onError", {err}, msg); }
    void onWarning(int warn, const char* msg) override { add("onWarning", {warn}, msg); }
    void onJoinChannelSuccess(const char* channel, agora::rtc::uid_t uid, int elapsed) override {
        add("onJoinChannelSuccess", {uid, elapsed}, channel);
    }
    void onRejoinChannelSuccess(const char* channel, agora::rtc::uid_t uid, int elapsed) override {
        add("onRejoinChannelSuccess", {uid, elapsed}, channel);
    }
    void onLeaveChannel(const agora::rtc::RtcStats& stats) override {
        // Tests pick these by position: index 0 is the duration, 1 the user count, 2 the bytes
        // sent.
        add("onLeaveChannel", {stats.duration, stats.userCount, stats.txBytes}, "");
    }
    void onUserJoined(agora::rtc::uid_t uid, int elapsed) override {
        add("onUserJoined", {uid, elapsed}, "");
    }
    void onUserOffline(agora::rtc::uid_t uid, agora::rtc::USER_OFFLINE_REASON_TYPE reason) override {
        add("onUserOffline", {uid, reason}, "");
    }
    void onRequestToken() override { add("onRequestToken", {}, ""); }
    void onTokenPrivilegeWillExpire(const char* token) override {
        add("onTokenPrivilegeWillExpire", {}, token);
    }
    void onAudioVolumeIndication(const agora::rtc::AudioVolumeInfo* speakers, unsigned int count,
                                 int total) override {
        // Flattened as the total followed by a uid and volume pair per speaker, so two speakers
        // give five numbers: total, uid, volume, uid, volume.
        std::vector<long long> numbers{total};
        for (unsigned int i = 0; i < count; ++i) {
            numbers.push_back(speakers[i].uid);
            numbers.push_back(speakers[i].volume);
        }
        add("onAudioVolumeIndication", numbers, "");
    }
    void onNetworkQuality(agora::rtc::uid_t uid, int tx, int rx) override {
        add("onNetworkQuality", {uid, tx, rx}, "");
    }

    // Waits until `count` events named `name` have arrived; returns the last of them.
    bool waitFor(const std::string& name, size_t count = 1, StandinEvent* last = nullptr,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(m_mutex);
        // The count includes events that came before this call, so an event already recorded ends
        // the wait at once. To wait for a second event of the same name, pass 2 rather than
        // calling again with 1.
        bool ok = m_changed.wait_for(lock, limit, [&] { return countLocked(name) >= count; });
        if (ok && last != nullptr) {
            // Runs through the whole list under the lock, so the newest match wins even when more
            // than the asked number have arrived. After a timeout the caller's event is left as it
            // was.
            for (const auto& e : m_events) {
                if (e.name == name) {
                    *last = e;
                }
            }
        }
        return ok;
    }
    // Takes the mutex itself, which is not recursive; code that already holds it has to use
    // countLocked.
    size_t count(const std::string& name) {
        std::lock_guard lock(m_mutex);
        return countLocked(name);
    }

private:
    // Runs on the thread that raised the callback, which is why the thread id is taken here. The
    // text is copied, with null stored as an empty string, so the event does not depend on the
    // SDK's buffer later.
    void add(const std::string& name, std::vector<long long> numbers, const char* text) {
        {
            // The inner block ends before the notification, so a woken waiter does not run
            // straight into a held lock.
            std::lock_guard lock(m_mutex);
            m_events.push_back(
                {name, std::move(numbers), text != nullptr ? text : "", std::this_thread::get_id()});
        }
        m_changed.notify_all();
    }
    // The caller must hold the mutex.
    size_t countLocked(const std::string& name) const {
        size_t n = 0;
        for (const auto& e : m_events) {
            n += e.name == name ? 1 : 0;
        }
        return n;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<StandinEvent> m_events;
};

// Adds `offset` to every recorded sample and remembers the frames' shape.
class OffsetObserver : public agora::media::IAudioFrameObserver {
public:
    explicit OffsetObserver(int16_t offset) : m_offset(offset) {}
    // Treats the buffer as 16-bit samples with the channels interleaved: 480 samples in 2 channels
    // are 960 values. The sum is cut back to 16 bits without clamping, so tests need an offset
    // that leaves room.
    bool onRecordAudioFrame(agora::media::AudioFrame& frame) override {
        auto* samples = static_cast<int16_t*>(frame.buffer);
        for (int i = 0; i < frame.samples * frame.channels; ++i) {
            samples[i] = static_cast<int16_t>(samples[i] + m_offset);
        }
        m_samples.store(frame.samples);
        m_channels.store(frame.channels);
        m_rate.store(frame.samplesPerSec);
        m_thread.store(std::hash<std::thread::id>()(std::this_thread::get_id()));
        // Raised after the shape and thread are stored, so a test that sees the new count also
        // sees values from that frame or a later one.
        m_frames.fetch_add(1);
        return true;
    }
    bool onPlaybackAudioFrame(agora::media::AudioFrame&) override { return true; }
    bool onMixedAudioFrame(agora::media::AudioFrame&) override { return true; }
    bool onPlaybackAudioFrameBeforeMixing(agora::rtc::uid_t, agora::media::AudioFrame&) override {
        return true;
    }

    // Atomic because the SDK's thread writes them while the test thread polls.
    std::atomic<int> m_samples{0}, m_channels{0}, m_rate{0};
    std::atomic<size_t> m_thread{0};
    std::atomic<int> m_frames{0};

private:
    const int16_t m_offset;
};

class StandinTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Environment variables belong to the process, so a setting from an earlier test would
        // otherwise still apply to this one.
        for (const char* name : {"AGORA_STANDIN_CALL_LOG", "AGORA_STANDIN_SENT_WAV", "AGORA_STANDIN_CONTROL",
                                 "AGORA_STANDIN_JOIN_DELAY_MS", "AGORA_STANDIN_UID", "AGORA_STANDIN_USERS",
                                 "AGORA_STANDIN_AFTER_JOIN", "AGORA_STANDIN_MIC",
                                 "AGORA_STANDIN_RECORD_FORMAT", "AGORA_STANDIN_FAIL"}) {
            unsetenv(name);
        }
        m_dir = tandrel::test::makeTempDir("agora-standin");
        setenv("AGORA_STANDIN_CALL_LOG", path("calls.log").c_str(), 1);
    }
    void TearDown() override {
        // The engine goes before the folder, which holds its call log. A test that released the
        // engine itself has set the pointer to null, and this step is skipped.
        if (m_engine != nullptr) {
            m_engine->release(false);
        }
        std::filesystem::remove_all(m_dir);
    }
    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    // Creates and initialises the engine with `appId`; returns initialize's result.
    int start(const char* appId = "standin-app") {
        m_engine = createAgoraRtcEngine();
        EXPECT_NE(m_engine, nullptr);
        agora::rtc::RtcEngineContext context;
        // The handler is a fixture member, so it is still alive when TearDown releases the engine.
        context.eventHandler = &m_handler;
        context.appId = appId;
        return m_engine->initialize(context);
    }

    // Reads the log afresh on each call and splits the lines at tabs. Empty fields are kept: a
    // line ending in a tab has an empty last field, which is how an empty argument shows up. If
    // there is no log file the result is empty.
    std::vector<std::vector<std::string>> callLog() const {
        std::vector<std::vector<std::string>> lines;
        std::ifstream in(path("calls.log"));
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> fields(1);
            for (char c : line) {
                if (c == '\t') {
                    fields.emplace_back();
                } else {
                    fields.back().push_back(c);
                }
            }
            lines.push_back(fields);
        }
        return lines;
    }

    // Writes one command line to the control FIFO, waiting for the stand-in to open it.
    void control(const std::string& command) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int fd = -1;
        // Opening a FIFO for writing with O_NONBLOCK fails while nobody has it open for reading,
        // so this retries every 10 ms for up to 10 seconds. A blocking open could hang the test
        // for good.
        while ((fd = ::open(path("control").c_str(), O_WRONLY | O_NONBLOCK)) < 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // An ASSERT in a helper leaves only the helper; the test itself carries on after the
        // recorded failure.
        ASSERT_GE(fd, 0);
        std::string line = command + "\n";
        ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        ::close(fd);
    }

    std::filesystem::path m_dir;
    RecordingHandler m_handler;
    // A raw pointer that must be set to null after a release in the test body, or TearDown
    // releases the engine a second time.
    agora::rtc::IRtcEngine* m_engine = nullptr;
};
