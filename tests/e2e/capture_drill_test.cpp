// Drill: the music device of the Agora line is a PulseAudio source, and the PulseAudio server hangs
// (its process stopped) while the helper records from it. The leave, a join and a leave while it
// hangs all come back in time, the helper keeps answering the studio, and once the server runs
// again the next join carries the music again; at the end the helper ends itself cleanly.
#include "agora_line_fixture.h"
#include "private_pulse_daemon.h"

namespace {

constexpr size_t kFrame = 480;  // 10 ms at 48 kHz mono
constexpr double kMusicLevel = 1000;  // far below the sine source's level, far above silence
// A stop waits 3000 ms for the capture thread; the studio's answer may take a little longer.
constexpr auto kAnswerLimit = std::chrono::milliseconds(6000);

}  // namespace

class AgoraCaptureDrillTest : public AgoraLineTest {
protected:
    void AddLineEnvironment(QProcessEnvironment& environment) override {
        QString error;
        ASSERT_TRUE(m_pulse.start({}, error,
                                  {"module-sine-source source_name=Music "
                                   "source_properties=device.description=Music rate=48000 frequency=1000"}))
            << error.toStdString();
        const QProcessEnvironment pulse = m_pulse.clientEnvironment();
        for (const char* name : {"PULSE_SERVER", "PULSE_CLIENTCONFIG"}) {
            environment.insert(name, pulse.value(name));
        }
        environment.insert("TANDREL_WAVEIN_BACKEND", "pulse");
    }

    bool MusicAtEnd() const {
        const auto sent = SentAudio();
        return sent.size() > 150 * kFrame &&
               ToneAmplitude(sent.data() + sent.size() - 20 * kFrame, 20 * kFrame, 48000, 1000) > kMusicLevel;
    }

    PrivatePulseDaemon m_pulse;
};

TEST_F(AgoraCaptureDrillTest, AHungPulseServerHoldsNeitherTheLeaveNorTheHelper) {
    const QJsonObject joined{{"success", true}, {"user_id", "7"}};
    SendContext();
    m_studio->Send(Message("SET_DEVICE_ID", {{"type", 3}, {"device_id", "Music"}, {"device_name", "Music"}}));
    Join("tok", "room-drill", "7", true);
    ASSERT_TRUE(m_studio->WaitFor(Result("JOIN_CHANNEL", joined)));
    ASSERT_TRUE(PollUntil([&] { return MusicAtEnd(); }));

    // The capture's read waits on the hung server when the leave stops it.
    ASSERT_TRUE(m_pulse.freeze());
    m_studio->Send(Message("LEAVE_CHANNEL", {}));
    EXPECT_TRUE(m_studio->WaitFor(Result("LEAVE_CHANNEL", {{"success", true}}), 1, kAnswerLimit));
    m_studio->Send(Message("SET_AUDIO_DEVICE_MUTE", {{"type", 2}, {"mute", true}}));
    EXPECT_TRUE(m_studio->WaitFor(
        Result("SET_AUDIO_DEVICE_MUTE", {{"is_record", false}, {"is_muted", true}, {"success", true}}), 1,
        kAnswerLimit));

    // A join while it hangs: the capture lists the devices in vain, and the leave still stops it.
    Join("tok", "room-drill", "7", true);
    EXPECT_TRUE(m_studio->WaitFor(Result("JOIN_CHANNEL", joined), 2, kAnswerLimit));
    m_studio->Send(Message("LEAVE_CHANNEL", {}));
    EXPECT_TRUE(m_studio->WaitFor(Result("LEAVE_CHANNEL", {{"success", true}}), 2, kAnswerLimit));
    EXPECT_TRUE(m_studio->Events("helper_exit").empty());

    // The server runs again: the next join records the music again.
    ASSERT_TRUE(m_pulse.thaw());
    Join("tok", "room-drill", "7", true);
    ASSERT_TRUE(m_studio->WaitFor(Result("JOIN_CHANNEL", joined), 3));
    EXPECT_TRUE(PollUntil([&] { return MusicAtEnd(); }));
    m_studio->Send(Message("LEAVE_CHANNEL", {}));
    ASSERT_TRUE(m_studio->WaitFor(Result("LEAVE_CHANNEL", {{"success", true}}), 3));
    EXPECT_EQ(CountLines(HelperLog(), "StopCaptureThread still running"), 0);

    m_studio->Command("hb off");
    ASSERT_TRUE(m_studio->WaitForHelperEnd());
    EXPECT_EQ(FinishStudio(), 0);
    EXPECT_EQ(HelperExitCode(), 0);
}
