// Drill: the studio stops reading for 60 s in the middle of a line with 8 speakers and keeps the
// link open (and its heartbeats going). The line runs on the stand-in Agora SDK, whose simulated
// channel raises volume indications for 8 remote users every 500 ms; a burst of mute requests
// during the pause adds about 9 MB of answers, past the helper's bound of unsent bytes, so that
// an unbounded queue would show. The helper's resident memory must stay flat, it must say once that
// it drops messages, and it must answer again as soon as the studio reads.
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <thread>

#include "line_fixture.h"

namespace {

constexpr int kSpeakers = 8;
constexpr int kPauseSeconds = 60;
constexpr int kBurst = 40000;
constexpr long kMiB = 1024;  // VmRSS is in kB
// A sanitizer build (the helper is built like this test) keeps shadow memory beside the helper's own:
// ThreadSanitizer about four bytes for each byte used, AddressSanitizer an eighth and red zones around
// every block, plus a quarantine of freed blocks that the drill turns off. The bounds grow with it.
#if defined(__SANITIZE_THREAD__)
constexpr long kMemoryFactor = 6;
#elif defined(__SANITIZE_ADDRESS__)
constexpr long kMemoryFactor = 2;
#else
constexpr long kMemoryFactor = 1;
#endif

// The helper's resident memory in kB; 0 when it cannot be read.
long ResidentKb(int pid) {
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return 0;
}

class StudioBacklogDrill : public LineFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_workDir = m_dir.path();
        QProcessEnvironment environment = LineEnvironment(m_workDir);
        QStringList users;
        for (int i = 1; i <= kSpeakers; ++i) {
            users << QStringLiteral("%1:%2").arg(6000 + i).arg(20 * i);
        }
        environment.insert("AGORA_STANDIN_USERS", users.join(','));
#if defined(__SANITIZE_ADDRESS__)
        environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":quarantine_size_mb=0");
#endif
        StartLine(environment, {{"manufacturer", "agora"}, {"agora", QJsonObject{{"appId", "drill-app"}}}});
    }

    void TearDown() override {
        LineFixture::TearDown();
        if (HasFailure()) {
            m_dir.setAutoRemove(false);
            std::fprintf(stderr, "kept %s for a look\n", qPrintable(m_dir.path()));
        }
    }

    QTemporaryDir m_dir;
};

TEST_F(StudioBacklogDrill, StudioThatStopsReadingLeavesTheHelperFlatAndAnswering) {
    SendContext();
    Join("tok", "drill-room", "1001", false);
    ASSERT_TRUE(m_studio->WaitFor(Result("JOIN_CHANNEL", {{"success", true}})));
    ASSERT_TRUE(m_studio->WaitFor(Notice("AUDIO_VOLUME_INDICATION", {}), 4 * kSpeakers));
    const auto launched = m_studio->Events("launched");
    ASSERT_EQ(launched.size(), 1u);
    const int pid = launched[0].value("pid").toInt();
    const long before = ResidentKb(pid);
    ASSERT_GT(before, 0);

    m_studio->Command("read off");
    const QJsonObject mute = Message("SET_AUDIO_DEVICE_MUTE", {{"type", 1}, {"mute", true}});
    m_studio->Command(QStringLiteral("burst %1 %2")
                          .arg(kBurst)
                          .arg(QString::fromUtf8(QJsonDocument(mute).toJson(QJsonDocument::Compact))));
    // The drill's own length: the studio reads nothing for a minute while the memory is watched.
    long highest = before;
    long atHalf = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(kPauseSeconds)) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const long now = ResidentKb(pid);
        ASSERT_GT(now, 0) << "the helper ended during the pause";
        highest = std::max(highest, now);
        if (atHalf == 0 &&
            std::chrono::steady_clock::now() - start >= std::chrono::seconds(kPauseSeconds / 2)) {
            atHalf = now;
        }
    }
    const long atEnd = ResidentKb(pid);
    std::printf("resident kB: before %ld, half-way %ld, end %ld, highest %ld\n", before, atHalf, atEnd,
                highest);
    const QStringList pausedLog = HelperLog();
    EXPECT_EQ(CountLines(pausedLog, "CommandExecuter::Execute: protocol_type: SET_AUDIO_DEVICE_MUTE"), kBurst)
        << "the helper took every request while the studio did not read";
    EXPECT_LT(highest - before, (6 * kMiB + kMiB / 2) * kMemoryFactor)
        << "unsent messages are bounded at 4 MiB";
    EXPECT_LT(atEnd - atHalf, 2 * kMiB * kMemoryFactor) << "flat once the bound is reached";

    // What was queued during the pause goes out first, and what the helper writes before the studio
    // has read half of it is dropped too: the next request waits for the helper to see the studio read.
    m_studio->Command("read on");
    ASSERT_TRUE(PollUntil(
        [this] {
            return CountLines(HelperLog(), "TandrelCommunicator::OnSendData: the studio reads again") > 0;
        },
        60));
    m_studio->Send(Message("SET_AUDIO_DEVICE_MUTE", {{"type", 2}, {"mute", true}}));
    EXPECT_TRUE(m_studio->WaitFor(
        Result("SET_AUDIO_DEVICE_MUTE", {{"is_record", false}, {"is_muted", true}, {"success", true}})));
    const size_t volumes = m_studio->Matching(Notice("AUDIO_VOLUME_INDICATION", {})).size();
    EXPECT_TRUE(m_studio->WaitFor(Notice("AUDIO_VOLUME_INDICATION", {}), volumes + kSpeakers))
        << "volume indications flow again";
    const QStringList log = HelperLog();
    EXPECT_EQ(CountLines(log, "QXWARN:TandrelCommunicator::OnSendData: the studio is not reading"), 1);
    EXPECT_EQ(CountLines(log, "QXINFO:TandrelCommunicator::OnSendData: the studio reads again"), 1);
    EXPECT_EQ(FinishStudio(), 0);
}

}  // namespace
