// Tests of the stand-in SDK: what the adapter relies on (initialisation, interfaces, join and leave
// events on the SDK's own threads, frames through the observer, sent audio, volume indications,
// run-time commands, the call log).
#include <algorithm>
#include <cmath>

#include "agora/auto_ptr.h"
#include "standin_fixture.h"

using namespace agora;

namespace {

// Expects the plain 44-byte WAV header with the data right behind it and does not search for
// chunks. A shorter file gives no samples and leaves rate and channels as the caller set them.
std::vector<int16_t> ReadWavSamples(const std::string& file, int& rate, int& channels) {
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples;
    if (bytes.size() < 44) {
        return samples;
    }
    // Joins two bytes, low byte first. The casts matter where char is signed: without them 0x80
    // would extend to a negative number and spoil the result. Bytes 80 BB give 0xBB80, which is
    // 48000.
    auto u16 = [&](size_t at) {
        return static_cast<int>(static_cast<unsigned char>(bytes[at]) |
                                (static_cast<unsigned char>(bytes[at + 1]) << 8));
    };
    channels = u16(22);
    rate = u16(24) | (u16(26) << 16);
    size_t dataBytes = static_cast<size_t>(u16(40) | (u16(42) << 16));
    // Ends at the data length in the header or at the end of the file, whichever comes first, and
    // skips a lone last byte.
    for (size_t i = 44; i + 1 < bytes.size() && i < 44 + dataBytes; i += 2) {
        samples.push_back(static_cast<int16_t>(u16(i)));
    }
    return samples;
}

}  // namespace

TEST_F(StandinTest, InitializeNeedsAnAppId) {
    struct Case {
        const char* appId;
        int result;
    };
    // Each case needs its own engine, and a refused one is released as well. Clearing the pointer
    // afterwards keeps TearDown from releasing it again.
    for (const Case& c :
         {Case{"", -rtc::ERR_INVALID_APP_ID}, Case{nullptr, -rtc::ERR_INVALID_APP_ID}, Case{"0aff", 0}}) {
        SCOPED_TRACE(c.appId != nullptr ? c.appId : "null");
        EXPECT_EQ(start(c.appId), c.result);
        m_engine->release(false);
        m_engine = nullptr;
    }
    std::vector<std::vector<std::string>> initializations;
    // All three engines append to the same log. Field 1 is the name of the call; field 0 is
    // dropped before comparing.
    for (const auto& line : callLog()) {
        if (line.at(1) == "initialize") {
            initializations.emplace_back(line.begin() + 1, line.end());
        }
    }
    // The log tells an empty id from a missing one: the first is an empty field, the second the
    // word null.
    EXPECT_EQ(initializations, (std::vector<std::vector<std::string>>{
                                   {"initialize", ""}, {"initialize", "null"}, {"initialize", "0aff"}}));
}

TEST_F(StandinTest, QueryInterfaceGivesTheThreeInterfaces) {
    ASSERT_EQ(start(), 0);
    util::AutoPtr<rtc::IAudioDeviceManager> devices;
    util::AutoPtr<rtc::IRtcEngineParameter> parameters;
    util::AutoPtr<media::IMediaEngine> media;
    EXPECT_TRUE(devices.queryInterface(m_engine, rtc::AGORA_IID_AUDIO_DEVICE_MANAGER));
    EXPECT_TRUE(parameters.queryInterface(m_engine, rtc::AGORA_IID_RTC_ENGINE_PARAMETER));
    EXPECT_TRUE(media.queryInterface(m_engine, rtc::AGORA_IID_MEDIA_ENGINE));
    // Starts as a non-null value so that the check below proves the failed query cleared it.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_NE(m_engine->queryInterface(static_cast<rtc::INTERFACE_ID_TYPE>(2), &other), 0);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(devices->setRecordingDevice("mic-1"), 0);
    EXPECT_EQ(parameters->setParameters("{\"che.audio.enable.agc\":false}"), 0);
    // The same text as above without its closing brace, so it is not a JSON object and is refused.
    EXPECT_EQ(parameters->setParameters("{\"che.audio.enable.agc\":false"), -rtc::ERR_INVALID_ARGUMENT);
    // The interfaces outlive the engine and then refuse politely.
    m_engine->release(false);
    // The three AutoPtrs still hold their interfaces here and let go only when the test body ends,
    // after the engine is gone.
    m_engine = nullptr;
    EXPECT_EQ(parameters->setBool("rtc.audio.mute_peers", true), -rtc::ERR_NOT_INITIALIZED);
}

TEST_F(StandinTest, JoinRaisesSuccessOnTheSdksThreadWithTheUid) {
    struct Case {
        const char* uidSetting;
        rtc::uid_t asked;
        rtc::uid_t expected;  // 0: any generated non-zero uid
    };
    for (const Case& c : {Case{nullptr, 777, 777}, Case{"4242", 0, 4242}, Case{nullptr, 0, 0}}) {
        SCOPED_TRACE(c.asked);
        // Unsetting matters for the third case, which would otherwise still get 4242 from the
        // second.
        c.uidSetting != nullptr ? setenv("AGORA_STANDIN_UID", c.uidSetting, 1)
                                : unsetenv("AGORA_STANDIN_UID");
        // A new handler per case, so the wait below cannot be met by the previous case's event. It
        // has to outlive the engine, which is why the engine is released inside the loop.
        RecordingHandler handler;
        m_engine = createAgoraRtcEngine();
        rtc::RtcEngineContext context;
        context.eventHandler = &handler;
        context.appId = "app";
        ASSERT_EQ(m_engine->initialize(context), 0);
        ASSERT_EQ(m_engine->joinChannel(nullptr, "room-1", nullptr, c.asked), 0);
        StandinEvent joined;
        ASSERT_TRUE(handler.waitFor("onJoinChannelSuccess", 1, &joined));
        EXPECT_EQ(joined.text, "room-1");
        EXPECT_NE(joined.thread, std::this_thread::get_id());
        if (c.expected != 0) {
            EXPECT_EQ(joined.numbers[0], c.expected);
        } else {
            EXPECT_GT(joined.numbers[0], 0);
        }
        // The first join still stands, so a second one is rejected directly through the return
        // value.
        EXPECT_EQ(m_engine->joinChannel(nullptr, "room-1", nullptr, c.asked),
                  -rtc::ERR_JOIN_CHANNEL_REJECTED);
        m_engine->release(false);
        m_engine = nullptr;
    }
}

TEST_F(StandinTest, InvalidChannelNameRaisesError102) {
    for (const char* channel : {"", "bad/name", "x\tx"}) {
        SCOPED_TRACE(channel);
        RecordingHandler handler;
        m_engine = createAgoraRtcEngine();
        rtc::RtcEngineContext context;
        context.eventHandler = &handler;
        context.appId = "app";
        ASSERT_EQ(m_engine->initialize(context), 0);
        // The call itself succeeds; the bad name is reported later through onError. Code that
        // looks only at the return value would miss it.
        EXPECT_EQ(m_engine->joinChannel(nullptr, channel, nullptr, 1), 0);
        StandinEvent error;
        ASSERT_TRUE(handler.waitFor("onError", 1, &error));
        EXPECT_EQ(error.numbers[0], rtc::ERR_INVALID_CHANNEL_NAME);
        EXPECT_EQ(handler.count("onJoinChannelSuccess"), 0u);
        // The failed join leaves the engine free to join again.
        EXPECT_EQ(m_engine->joinChannel(nullptr, "good", nullptr, 1), 0);
        // The handler is new in each round and the count above was 0, so this success can only
        // come from the second join.
        EXPECT_TRUE(handler.waitFor("onJoinChannelSuccess"));
        m_engine->release(false);
        m_engine = nullptr;
    }
}

TEST_F(StandinTest, LeaveRaisesOnLeaveChannelWithStatistics) {
    // Two remote users: 11 with a volume of 50, and 12 without one.
    setenv("AGORA_STANDIN_USERS", "11:50,12", 1);
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(m_engine->leaveChannel(), 0);  // not in a channel: nothing to report
    ASSERT_EQ(m_engine->joinChannel("t", "room", nullptr, 5), 0);
    // Both users must have arrived before the leave, or the user count in the statistics could be
    // below 3.
    ASSERT_TRUE(m_handler.waitFor("onUserJoined", 2));
    ASSERT_EQ(m_engine->leaveChannel(), 0);
    StandinEvent left;
    ASSERT_TRUE(m_handler.waitFor("onLeaveChannel", 1, &left));
    EXPECT_EQ(left.numbers[1], 3);  // userCount: two remote users and this one
    EXPECT_NE(left.thread, std::this_thread::get_id());
    // Exactly one event for two leave calls: the one made before joining raised nothing.
    EXPECT_EQ(m_handler.count("onLeaveChannel"), 1u);
}

TEST_F(StandinTest, FramesFollowTheProfileAndWhatTheObserverLeavesIsSent) {
    struct Case {
        rtc::AUDIO_PROFILE_TYPE profile;
        const char* format;  // AGORA_STANDIN_RECORD_FORMAT
        int rate;
        int channels;
    };
    // The first three cases take rate and channels from the audio profile. The last sets 16000:2
    // on a profile that gives 48000 and one channel in the first case, which shows that the
    // setting overrides the profile.
    for (const Case& c : {Case{rtc::AUDIO_PROFILE_MUSIC_HIGH_QUALITY, nullptr, 48000, 1},
                          Case{rtc::AUDIO_PROFILE_MUSIC_HIGH_QUALITY_STEREO, nullptr, 48000, 2},
                          Case{rtc::AUDIO_PROFILE_SPEECH_STANDARD, nullptr, 32000, 1},
                          Case{rtc::AUDIO_PROFILE_MUSIC_HIGH_QUALITY, "16000:2", 16000, 2}}) {
        SCOPED_TRACE(c.profile);
        c.format != nullptr ? setenv("AGORA_STANDIN_RECORD_FORMAT", c.format, 1)
                            : unsetenv("AGORA_STANDIN_RECORD_FORMAT");
        setenv("AGORA_STANDIN_SENT_WAV", path("sent.wav").c_str(), 1);
        // No microphone signal is set, so the recorded samples are 0 and each sent sample should
        // be exactly 1000. Any other value would mean that the observer's change was not what got
        // sent.
        OffsetObserver observer(1000);
        ASSERT_EQ(start(), 0);
        util::AutoPtr<media::IMediaEngine> media;
        ASSERT_TRUE(media.queryInterface(m_engine, rtc::AGORA_IID_MEDIA_ENGINE));
        // Observer and profile are both set before the join, so the first frame already has the
        // expected shape and offset.
        media->registerAudioFrameObserver(&observer);
        m_engine->setAudioProfile(c.profile, rtc::AUDIO_SCENARIO_DEFAULT);
        ASSERT_EQ(m_engine->joinChannel(nullptr, "room", nullptr, 1), 0);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The observer has only atomics and nothing to wait on, so the test polls until 20 frames
        // have passed or 10 seconds are over.
        while (observer.m_frames.load() < 20 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GE(observer.m_frames.load(), 20);
        // Leaving comes before the WAV file is read, so that sending has ended by then.
        m_engine->leaveChannel();
        // A frame holds 10 ms, a hundredth of the rate: 480 samples per channel at 48000, 320 at
        // 32000 and 160 at 16000.
        EXPECT_EQ(observer.m_samples.load(), c.rate / 100);
        EXPECT_EQ(observer.m_channels.load(), c.channels);
        EXPECT_EQ(observer.m_rate.load(), c.rate);
        EXPECT_NE(observer.m_thread.load(), std::hash<std::thread::id>()(std::this_thread::get_id()));
        int rate = 0;
        int channels = 0;
        auto sent = ReadWavSamples(path("sent.wav"), rate, channels);
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(channels, c.channels);
        // Twenty frames at 48000 in stereo are 20 * 480 * 2 = 19200 values. More may have been
        // sent before the leave, hence a lower bound here and a check for whole frames below.
        ASSERT_GE(sent.size(), static_cast<size_t>(20 * c.rate / 100 * c.channels));
        EXPECT_EQ(sent.size() % static_cast<size_t>(c.rate / 100 * c.channels), 0u);
        EXPECT_TRUE(std::all_of(sent.begin(), sent.end(), [](int16_t s) { return s == 1000; }));
        // Gives the media interface back while the engine still exists.
        media.reset();
        m_engine->release(false);
        m_engine = nullptr;
    }
}

TEST_F(StandinTest, VolumeIndicationsCarryTheSentLevelAndTheRemoteUsers) {
    setenv("AGORA_STANDIN_USERS", "21:40", 1);
    setenv("AGORA_STANDIN_MIC", "tone:440:16384", 1);
    ASSERT_EQ(start(), 0);
    // An offset of 0 leaves the samples alone, so the level reported is that of the microphone
    // tone.
    OffsetObserver observer(0);
    util::AutoPtr<media::IMediaEngine> media;
    ASSERT_TRUE(media.queryInterface(m_engine, rtc::AGORA_IID_MEDIA_ENGINE));
    media->registerAudioFrameObserver(&observer);
    util::AutoPtr<rtc::IRtcEngineParameter> parameters;
    ASSERT_TRUE(parameters.queryInterface(m_engine, rtc::AGORA_IID_RTC_ENGINE_PARAMETER));
    ASSERT_EQ(m_engine->joinChannel(nullptr, "room", nullptr, 1), 0);
    ASSERT_TRUE(m_handler.waitFor("onJoinChannelSuccess"));
    EXPECT_EQ(m_handler.count("onAudioVolumeIndication"), 0u);  // not asked for yet
    // Indications start only with this request, which is why the count just above is still 0.
    ASSERT_EQ(
        parameters->setObject("che.audio.volume_indication", "{\"interval\":200,\"smooth\":3,\"vad\":0}"), 0);
    StandinEvent volume;
    ASSERT_TRUE(m_handler.waitFor("onAudioVolumeIndication", 3, &volume));
    // The total plus two pairs of uid and volume, one for the local user and one for user 21.
    ASSERT_EQ(volume.numbers.size(), 5u);
    EXPECT_EQ(volume.numbers[1], 0);  // the local user first
    // The level is the RMS of the sine scaled to 0..255: 16384 / 1.414 is about 11585, and 11585 *
    // 255 / 32767 is about 90. The tolerance of 2 accepts 88 to 92.
    EXPECT_NEAR(volume.numbers[2], std::lround(16384 / std::sqrt(2.0) * 255 / 32767), 2);
    EXPECT_EQ(volume.numbers[3], 21);
    EXPECT_EQ(volume.numbers[4], 40);
    // With about 90 for the local user and 40 for the remote one, the total is about 90 and not
    // the sum of 130.
    EXPECT_EQ(volume.numbers[0], volume.numbers[2]);  // total: the loudest
    m_engine->leaveChannel();                         // the observer goes before TearDown releases the engine
}

TEST_F(StandinTest, ControlCommandsRaiseTheirEvents) {
    // Has to be set before the engine starts; the test does not create the FIFO itself but waits
    // in control() until it can be opened.
    setenv("AGORA_STANDIN_CONTROL", path("control").c_str(), 1);
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(m_engine->joinChannel("first-token", "room", nullptr, 9), 0);
    ASSERT_TRUE(m_handler.waitFor("onJoinChannelSuccess"));
    struct Case {
        const char* command;
        const char* event;
        std::vector<long long> numbers;
        const char* text;
    };
    // The order matters: user 31 has to join before leaving, and the second leave then finds
    // nobody. Each event name occurs once, so waiting for a count of 1 cannot be met by an earlier
    // row.
    const std::vector<Case> cases = {
        {"user_join 31", "onUserJoined", {31}, ""},
        {"user_leave 31 1", "onUserOffline", {31, 1}, ""},
        {"user_leave 31", nullptr, {}, ""},  // no longer there: nothing
        {"error 109 token expired", "onError", {109}, "token expired"},
        {"request_token", "onRequestToken", {}, ""},
        {"token_will_expire", "onTokenPrivilegeWillExpire", {}, "first-token"},
        {"rejoin", "onRejoinChannelSuccess", {9}, "room"},
        {"warning 8", "onWarning", {8}, ""},
        {"network_quality 31 4 5", "onNetworkQuality", {31, 4, 5}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        control(c.command);
        // There is no event to wait for. That none was raised shows in the onUserOffline count
        // after the loop, when the later commands have been handled.
        if (c.event == nullptr) {
            continue;
        }
        StandinEvent event;
        ASSERT_TRUE(m_handler.waitFor(c.event, 1, &event));
        // Compares only the numbers listed. Joins and rejoins also record an elapsed time, which
        // varies from run to run and is left out of the table.
        for (size_t i = 0; i < c.numbers.size(); ++i) {
            EXPECT_EQ(event.numbers.at(i), c.numbers[i]);
        }
        EXPECT_EQ(event.text, c.text);
        EXPECT_NE(event.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(m_handler.count("onUserOffline"), 1u);
    // renewToken changes what an expiry warning carries.
    EXPECT_EQ(m_engine->renewToken("second-token"), 0);
    control("token_will_expire");
    StandinEvent event;
    // The table already raised one expiry warning, so this waits for the second and gets the
    // newest one back.
    ASSERT_TRUE(m_handler.waitFor("onTokenPrivilegeWillExpire", 2, &event));
    EXPECT_EQ(event.text, "second-token");
}

TEST_F(StandinTest, AfterJoinScriptRunsInOrder) {
    // The numbers are times in milliseconds counted from the join, not gaps between entries: the
    // leave at 200 comes before the error at 300 although it is written after it. Were they added
    // up, the leave would fall at 600 and the count of onUserOffline below would still be 0.
    setenv("AGORA_STANDIN_AFTER_JOIN", "100 user_join 51;300 error 109;200 user_leave 51", 1);
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(m_engine->joinChannel(nullptr, "room", nullptr, 1), 0);
    StandinEvent error;
    ASSERT_TRUE(m_handler.waitFor("onError", 1, &error));
    EXPECT_EQ(error.numbers[0], 109);
    EXPECT_EQ(m_handler.count("onUserJoined"), 1u);
    EXPECT_EQ(m_handler.count("onUserOffline"), 1u);
}

TEST_F(StandinTest, CallLogRecordsCallsWithTokensAsFingerprints) {
    ASSERT_EQ(start(), 0);
    util::AutoPtr<rtc::IRtcEngineParameter> parameters;
    ASSERT_TRUE(parameters.queryInterface(m_engine, rtc::AGORA_IID_RTC_ENGINE_PARAMETER));
    parameters->setParameters("{\"rtc.audio.mute_me\":true,\"che.audio.mute_me\":true}");
    parameters->setBool("rtc.audio.mute_peers", false);
    m_engine->setClientRole(rtc::CLIENT_ROLE_AUDIENCE);
    m_engine->joinChannel(nullptr, "room", nullptr, 3);
    m_engine->renewToken("abc");
    // Released before the log is read, so that the releaseInterface line is in it.
    parameters.reset();
    auto log = callLog();
    std::vector<std::vector<std::string>> tail;
    for (const auto& line : log) {
        tail.emplace_back(line.begin() + 1, line.end());
    }
    // Enum arguments are logged as numbers, so the audience role appears as 2 and the parameter
    // interface as 3. A token is logged as the first 16 hex digits of its SHA-256, while a null
    // token stays the word null.
    const std::vector<std::vector<std::string>> expected = {
        {"initialize", "standin-app"},
        {"queryInterface", "3"},
        {"setParameters", "{\"rtc.audio.mute_me\":true,\"che.audio.mute_me\":true}"},
        {"setBool", "rtc.audio.mute_peers", "false"},
        {"setClientRole", "2"},
        {"joinChannel", "null", "room", "null", "3"},
        // SHA-256 of "abc" begins ba7816bf8f01cfea.
        {"renewToken", "sha256:ba7816bf8f01cfea"},
        {"releaseInterface", "3"},
    };
    // Must hold before the next line, which would otherwise step past the end of the log.
    ASSERT_GE(tail.size(), expected.size());
    // Only the first eight entries are compared; later ones may follow. The parentheses select the
    // range constructor, whereas braces would build a vector of two iterators.
    EXPECT_EQ(std::vector(tail.begin(), tail.begin() + static_cast<long>(expected.size())), expected);
}

TEST_F(StandinTest, FailureSettingsMakeOperationsFail) {
    setenv("AGORA_STANDIN_FAIL", "create", 1);
    EXPECT_EQ(createAgoraRtcEngine(), nullptr);
    // Replaces the previous value, so creating works again. The list is separated by commas, and
    // query3 names the interface id 3, the parameter interface; the device manager query below
    // still succeeds.
    setenv("AGORA_STANDIN_FAIL", "join,query3", 1);
    ASSERT_EQ(start(), 0);
    util::AutoPtr<rtc::IRtcEngineParameter> parameters;
    EXPECT_FALSE(parameters.queryInterface(m_engine, rtc::AGORA_IID_RTC_ENGINE_PARAMETER));
    util::AutoPtr<rtc::IAudioDeviceManager> devices;
    EXPECT_TRUE(devices.queryInterface(m_engine, rtc::AGORA_IID_AUDIO_DEVICE_MANAGER));
    // A failure set this way comes back from the call itself, unlike a bad channel name, which is
    // reported through onError.
    EXPECT_LT(m_engine->joinChannel(nullptr, "room", nullptr, 1), 0);
}

TEST_F(StandinTest, VersionHasABuildNumber) {
    // Starts at 0, so the check for a positive number proves that the call filled it in.
    int build = 0;
    const char* version = getAgoraRtcEngineVersion(&build);
    ASSERT_NE(version, nullptr);
    EXPECT_GT(std::string(version).size(), 0u);
    EXPECT_GT(build, 0);
    // The build number is optional: a null pointer is accepted and the version text still comes
    // back.
    EXPECT_NE(getAgoraRtcEngineVersion(nullptr), nullptr);
}
