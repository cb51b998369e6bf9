// The factory on the file audio device: good WAV files give a factory and the local track; a capture
// file that is missing or not 16-bit PCM, or a render file that cannot be written, fails the creation
// with a logged reason instead of WebRTC's fatal check.
#include <gtest/gtest.h>
#include <rtc_base/logging.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "sdk_log_capture.h"
#include "pc_test_env.h"
#include "sdk/engine/qx_log_sink.h"

namespace qxrtc {
namespace {

void putLe(std::ofstream& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.put(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

// A short WAV file of silence with the given sample format.
void writeWav(const std::filesystem::path& path, uint16_t format, uint16_t bits) {
    std::ofstream out(path, std::ios::binary);
    const uint32_t dataBytes = 4800 * (bits / 8);
    out.write("RIFF", 4);
    putLe(out, 36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    putLe(out, 16, 4);
    putLe(out, format, 2);
    putLe(out, 1, 2);
    putLe(out, 48000, 4);
    putLe(out, 48000 * (bits / 8), 4);
    putLe(out, bits / 8, 2);
    putLe(out, bits, 2);
    out.write("data", 4);
    putLe(out, dataBytes, 4);
    out << std::string(dataBytes, '\0');
}

struct FileCase {
    const char* name;
    const char* input;   // file name in the test folder, empty for none
    const char* output;  // path below the test folder, empty for none
    const char* error;   // logged reason, null when the factory is made
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class PcFactoryFileTest : public testing::TestWithParam<FileCase> {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("qxrtc_pc_factory_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        writeWav(dir / "pcm16.wav", 1, 16);
        writeWav(dir / "pcm8.wav", 1, 8);
        writeWav(dir / "float32.wav", 3, 32);
        std::ofstream(dir / "text.wav") << "not a wave file";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string pathOf(const char* name) const { return *name != '\0' ? (dir / name).string() : ""; }

    std::filesystem::path dir;
};

TEST_P(PcFactoryFileTest, MakesTheFactoryOrLogsWhy) {
    const FileCase& c = GetParam();
    test::SdkLogCapture logs;
    QxLogSink webrtcLog;
    rtc::LogMessage::AddLogToStream(&webrtcLog, rtc::LS_INFO);
    test::PcEnv env(pathOf(c.input), pathOf(c.output));
    rtc::LogMessage::RemoveLogToStream(&webrtcLog);
    if (c.error == nullptr) {
        ASSERT_TRUE(env.factory().factory());
        ASSERT_TRUE(env.factory().adm());
        ASSERT_TRUE(env.factory().apm());
        ASSERT_TRUE(env.factory().localAudioTrack());
        EXPECT_EQ(env.factory().localAudioTrack()->id(), "QXRTCa0");
        EXPECT_TRUE(env.factory().localAudioTrack()->enabled());
        EXPECT_EQ(logs.countContaining("Fail to create AudioDeviceModule"), 0);
        EXPECT_EQ(logs.countContaining("PeerConnectionFactory created: "), 1);
    } else {
        EXPECT_FALSE(env.factory().factory());
        EXPECT_FALSE(env.factory().localAudioTrack());
        EXPECT_EQ(logs.countContaining(c.error), 1);
        EXPECT_EQ(logs.countContaining("error [QuexonRtcEngineImpl]: Fail to create AudioDeviceModule"), 1);
        EXPECT_EQ(logs.countContaining("warning [QuexonRtcEngineImpl]: m_pcFactory is null"), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PcFactoryFileTest,
    testing::Values(
        FileCase{"SilenceAndDiscard", "", "", nullptr},
        FileCase{"Pcm16InAndOut", "pcm16.wav", "played.wav", nullptr},
        FileCase{"MissingInput", "absent.wav", "", "QXRTC_AUDIO_INPUT is not a 16-bit PCM WAV file"},
        FileCase{"TextInput", "text.wav", "", "QXRTC_AUDIO_INPUT is not a 16-bit PCM WAV file"},
        FileCase{"EightBitInput", "pcm8.wav", "", "QXRTC_AUDIO_INPUT is not a 16-bit PCM WAV file"},
        FileCase{"FloatInput", "float32.wav", "", "QXRTC_AUDIO_INPUT is not a 16-bit PCM WAV file"},
        FileCase{"OutputInMissingFolder", "pcm16.wav", "absent/played.wav",
                 "QXRTC_AUDIO_OUTPUT cannot be written"}),
    [](const testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qxrtc
