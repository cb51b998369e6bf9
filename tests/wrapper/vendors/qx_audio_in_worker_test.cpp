// The wave capture worker, driven the way the adapter base drives it: a QThread, the worker moved
// onto it, started() queued to doWork; blocks taken with popCapturedData from the test's thread,
// standing in for the vendor's audio thread. Devices come from the file back end, and in one test
// from the monitor of a null sink of a private PulseAudio daemon.
#include "wrapper/vendors/qx_audio_in_worker.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "obs_log_capture.h"
#include "qt_child_process.h"
#include "private_pulse_daemon.h"
#include "test_audio.h"
#include "wait.h"

namespace {

constexpr int kTimeoutMs = 10000;
using tandrel::test::waitUntil;

// Opens the worker's protected state to the tests.
class ProbeWorker : public QxAudioInWorker {
public:
    bool stopped() const { return m_stop; }
    std::array<WAVEHDR, kBufferCount> headers() {
        std::lock_guard lock(m_buffersMutex);
        return m_headers;
    }
    WAVEFORMATEX format() {
        std::lock_guard lock(m_buffersMutex);
        return m_format;
    }
    size_t queued() {
        std::lock_guard lock(m_queueMutex);
        return m_blocks.size();
    }
    // The wall-clock time of the oldest queued block, or -1 when the queue is empty.
    int64_t oldestQueuedMs() {
        std::lock_guard lock(m_queueMutex);
        return m_blocks.empty() ? -1 : m_blocks.front().timeMs;
    }
    // Steps the wall clock the worker sees, as an NTP correction would.
    void stepWallClock(int64_t ms) { m_wallClockStepMs += ms; }
    int wallClockReads() const { return m_wallClockReads; }

protected:
    int64_t wallClockMs() const override {
        ++m_wallClockReads;
        return QxAudioInWorker::wallClockMs() + m_wallClockStepMs;
    }

private:
    std::atomic<int64_t> m_wallClockStepMs{0};
    mutable std::atomic<int> m_wallClockReads{0};
};

// The capture thread of the adapter base, with its start and stop sequences.
class CaptureThread {
public:
    CaptureThread() {
        m_worker.moveToThread(&m_thread);
        QObject::connect(&m_thread, SIGNAL(started()), &m_worker, SLOT(doWork()), Qt::QueuedConnection);
        QObject::connect(&m_worker, &QxAudioDeviceWorker::deviceNotFound, [this] { m_notFound = true; });
    }
    ~CaptureThread() {
        stop();
        m_thread.wait();
    }
    CaptureThread(const CaptureThread&) = delete;
    CaptureThread& operator=(const CaptureThread&) = delete;

    int start() {
        const int bytes = m_worker.init();
        m_thread.start();
        return bytes;
    }
    // True when the thread ended within the 3000 ms the adapter waits; a thread that did not is
    // waited for by the destructor.
    bool stop() {
        if (!m_thread.isRunning()) return true;
        m_worker.uninit();
        m_thread.quit();
        return m_thread.wait(3000);
    }

    // Takes `count` blocks, polling like an audio thread does.
    std::vector<CapturedBlock> take(size_t count) {
        std::vector<CapturedBlock> blocks;
        const QDeadlineTimer deadline(kTimeoutMs);
        while (blocks.size() < count && !deadline.hasExpired()) {
            CapturedBlock block;
            if (m_worker.popCapturedData(block)) {
                blocks.push_back(block);
            } else {
                QThread::msleep(2);
            }
        }
        return blocks;
    }

    ProbeWorker& worker() { return m_worker; }
    QThread& thread() { return m_thread; }
    bool notFound() const { return m_notFound; }

private:
    QThread m_thread;
    ProbeWorker m_worker;
    std::atomic<bool> m_notFound{false};
};

void UseFileBackend(const std::string& devices, const std::string& outputs = "") {
    setenv("TANDREL_WAVEIN_BACKEND", "file", 1);
    setenv("TANDREL_WAVEIN_DEVICES", devices.c_str(), 1);
    setenv("TANDREL_WAVEOUT_DEVICES", outputs.c_str(), 1);
}

std::vector<int16_t> Samples(const std::vector<CapturedBlock>& blocks) {
    std::vector<int16_t> samples;
    for (const CapturedBlock& block : blocks) {
        const auto* data = reinterpret_cast<const int16_t*>(block.samples.constData());
        samples.insert(samples.end(), data, data + block.samples.size() / 2);
    }
    return samples;
}

TEST(QxAudioInWorker, InitSizesTheFortyBuffersFromTheFormat) {
    ObsLogCapture log;
    const struct {
        int channels;
        int rate;
        int samplesPerFrame;
        int bytes;  // 0: refused
    } cases[] = {
        {1, 48000, 480, 960},  {2, 48000, 480, 1920}, {1, 16000, 160, 320},
        {2, 44100, 441, 1764}, {1, 44100, 480, 969},  {1, 48000, 48000, 96000},
        {1, 48000, 0, 0},      {1, 48000, 48001, 0},  {2, 48000, -480, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " ch, " << c.rate << " Hz, " << c.samplesPerFrame);
        ProbeWorker worker;
        worker.setChannelNum(c.channels);
        worker.setSamplesPerSec(c.rate);
        worker.setSamplesPerFrame(c.samplesPerFrame);
        log.Clear();
        EXPECT_EQ(worker.init(), c.bytes);
        EXPECT_TRUE(log.HasLine("QXINFO:QxAudioInWorker::init"));
        EXPECT_TRUE(log.HasLine("QXINFO:QxAudioDeviceWorker::init"));
        if (c.bytes == 0) {
            EXPECT_TRUE(worker.stopped());
            EXPECT_TRUE(log.HasLineStartingWith("QXWARN:QxAudioDeviceWorker::init samples per frame"));
            EXPECT_EQ(worker.headers()[0].lpData, nullptr);
            continue;
        }
        EXPECT_FALSE(worker.stopped());
        const WAVEFORMATEX format = worker.format();
        EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(format.nChannels, c.channels);
        EXPECT_EQ(format.nSamplesPerSec, static_cast<DWORD>(c.rate));
        EXPECT_EQ(format.nAvgBytesPerSec, static_cast<DWORD>(c.rate * c.channels * 2));
        EXPECT_EQ(format.nBlockAlign, c.channels * 2);
        EXPECT_EQ(format.wBitsPerSample, 16);
        EXPECT_EQ(format.cbSize, 0);
        std::set<const char*> memory;
        for (const WAVEHDR& header : worker.headers()) {
            ASSERT_NE(header.lpData, nullptr);
            memory.insert(header.lpData);
            EXPECT_EQ(header.dwBufferLength, static_cast<DWORD>(c.bytes));
            EXPECT_EQ(header.dwBytesRecorded, 0u);
            EXPECT_EQ(header.dwUser, static_cast<DWORD_PTR>(c.channels));
            EXPECT_EQ(header.dwFlags, 0u);
            EXPECT_TRUE(std::all_of(header.lpData, header.lpData + c.bytes, [](char b) { return b == 0; }));
        }
        EXPECT_EQ(memory.size(), 40u);
    }
    ProbeWorker defaults;
    EXPECT_EQ(defaults.init(), 960);
}

TEST(QxAudioInWorker, SettersKeepTheValuesTheyRefuse) {
    ObsLogCapture log;
    ProbeWorker worker;
    const struct {
        void (QxAudioDeviceWorker::*set)(int);
        int (QxAudioDeviceWorker::*get)() const;
        int value;
        int expected;
        const char* line;
    } cases[] = {
        {&QxAudioDeviceWorker::setChannelNum, &QxAudioDeviceWorker::channelNum, 0, 1,
         "QXINFO:QxAudioDeviceWorker::setChannelNum 0"},
        {&QxAudioDeviceWorker::setChannelNum, &QxAudioDeviceWorker::channelNum, -2, 1,
         "QXINFO:QxAudioDeviceWorker::setChannelNum -2"},
        {&QxAudioDeviceWorker::setChannelNum, &QxAudioDeviceWorker::channelNum, 2, 2,
         "QXINFO:QxAudioDeviceWorker::setChannelNum 2"},
        {&QxAudioDeviceWorker::setSamplesPerSec, &QxAudioDeviceWorker::samplesPerSec, -1, 48000,
         "QXINFO:QxAudioDeviceWorker::setSamplesPerSec -1"},
        {&QxAudioDeviceWorker::setSamplesPerSec, &QxAudioDeviceWorker::samplesPerSec, 0, 48000,
         "QXINFO:QxAudioDeviceWorker::setSamplesPerSec 0"},
        {&QxAudioDeviceWorker::setSamplesPerSec, &QxAudioDeviceWorker::samplesPerSec, 16000, 16000,
         "QXINFO:QxAudioDeviceWorker::setSamplesPerSec 16000"},
        {&QxAudioDeviceWorker::setSamplesPerFrame, &QxAudioDeviceWorker::samplesPerFrame, 0, 0,
         "QXINFO:QxAudioDeviceWorker::setSamplesPerFrame 0"},
        {&QxAudioDeviceWorker::setSamplesPerFrame, &QxAudioDeviceWorker::samplesPerFrame, 160, 160,
         "QXINFO:QxAudioDeviceWorker::setSamplesPerFrame 160"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        (worker.*c.set)(c.value);
        EXPECT_EQ((worker.*c.get)(), c.expected);
        EXPECT_TRUE(log.HasLine(c.line));
    }
    worker.setDeviceId("{0.0.1.00000000}.{guid}", "Line 1 (Virtual Audio Cable)");
    EXPECT_EQ(worker.deviceId(), "{0.0.1.00000000}.{guid}");
    EXPECT_TRUE(log.HasLine("QXINFO:QxAudioDeviceWorker::setDeviceId {0.0.1.00000000}.{guid}"));
    worker.setPcmFileName("line-music");
    EXPECT_TRUE(log.HasLine("QXINFO:QxAudioDeviceWorker::setPcmFileName line-music"));
}

TEST(QxAudioInWorker, FindsTheDeviceWhoseProductNameIsInsideTheName) {
    UseFileBackend(
        "Speakers (Realtek High Definition Audio)=tone:1;CABLE Output (VB-Audio Virtual Cable)=tone:2;"
        "Line 1 (Virtual Audio Cable)=tone:3;Line 1 (Virtual Audio Cable)=tone:4;Cable=tone:5",
        "Speakers (Realtek High Definition Audio);Headphones");
    ObsLogCapture log;
    const struct {
        const char* name;
        bool input;
        int expected;
    } cases[] = {
        {"CABLE Output (VB-Audio Virtual Cable)", true, 1},  // the product name is its first 31 characters
        {"CABLE Output (VB-Audio Virtual ", true, 1},
        {"Speakers (Realtek High Definition Audio)", true, 0},
        {"Line 1 (Virtual Audio Cable)", true, 2},  // two devices match, "Cable" too: index order
        {"Mic: Line 1 (Virtual Audio Cable) #2", true, 2},
        {"Cable", true, 4},
        {"CABLE Output (VB-Audio", true, -1},                 // shorter than the product name
        {"cable output (vb-audio virtual cable)", true, -1},  // case matters
        {"Headset", true, -1},
        {"Headphones (USB)", true, -1},
        {"Headphones (USB)", false, 1},
        {"Speakers (Realtek High Definition Audio)", false, 0},
        {"Line 1 (Virtual Audio Cable)", false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << (c.input ? " in" : " out"));
        ProbeWorker worker;
        worker.setDeviceId("id-1", c.name);
        log.Clear();
        EXPECT_EQ(worker.uintdeviceid(c.input), c.expected);
        EXPECT_TRUE(log.HasLine(c.input ? "QXINFO:QxAudioDeviceWorker::uintdeviceid 1:input"
                                    : "QXINFO:QxAudioDeviceWorker::uintdeviceid 0:output"));
        EXPECT_TRUE(log.HasLine(QString("QXINFO:QxAudioDeviceWorker::uintdeviceid id-1, ") + c.name));
        EXPECT_TRUE(log.HasLine(c.input ? "QXINFO:QxAudioDeviceWorker::uintdeviceid audio_length: 5"
                                    : "QXINFO:QxAudioDeviceWorker::uintdeviceid audio_length: 2"));
    }
    {
        ProbeWorker worker;
        worker.setDeviceId("id-2", "Speakers (Realtek High Definition Audio)");
        log.Clear();
        ASSERT_EQ(worker.uintdeviceid(true), 0);
        EXPECT_TRUE(
            log.HasLine("QXINFO:QxAudioDeviceWorker::uintdeviceid isInputDevice: 1, id: 0, deviceName: Speakers "
                    "(Realtek High "
                    "Definition Audio), pName: Speakers (Realtek High Definiti"));
    }
    {
        ProbeWorker worker;
        worker.setDeviceId("id-3", "");
        log.Clear();
        EXPECT_EQ(worker.uintdeviceid(true), -1);
        EXPECT_FALSE(log.HasLineStartingWith("QXINFO:QxAudioDeviceWorker::uintdeviceid audio_length"))
            << "an empty name must not ask for the device count";
    }
    {
        UseFileBackend("");
        ProbeWorker worker;
        worker.setDeviceId("id-4", "Cable");
        log.Clear();
        EXPECT_EQ(worker.uintdeviceid(true), -1);
        EXPECT_TRUE(log.HasLine("QXINFO:QxAudioDeviceWorker::uintdeviceid audio_length: 0"));
    }
}

TEST(QxAudioInWorker, RecordsTenMillisecondBlocksFromTheDevice) {
    UseFileBackend("Other=tone:440;Music=tone:1000:10000");
    ObsLogCapture log;
    const struct {
        int channels;
        int bytes;
    } cases[] = {{1, 960}, {2, 1920}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        CaptureThread capture;
        capture.worker().setDeviceId("music-id", "Music (Virtual Cable)");
        capture.worker().setChannelNum(c.channels);
        log.Clear();
        ASSERT_EQ(capture.start(), c.bytes);
        const auto blocks = capture.take(60);
        ASSERT_EQ(blocks.size(), 60u);
        for (const CapturedBlock& block : blocks) {
            EXPECT_EQ(block.bytes, c.bytes);
            EXPECT_EQ(block.samples.size(), c.bytes);
            EXPECT_EQ(block.channels, c.channels);
        }
        for (size_t i = 1; i < blocks.size(); ++i) EXPECT_GE(blocks[i].timeMs, blocks[i - 1].timeMs);
        const auto samples = Samples(blocks);
        for (int channel = 0; channel < c.channels; ++channel) {
            EXPECT_NEAR(test_audio::ToneAmplitude(samples, c.channels, channel, 1000, 48000), 10000, 500);
            EXPECT_LT(test_audio::ToneAmplitude(samples, c.channels, channel, 440, 48000), 500);
        }
        EXPECT_TRUE(capture.stop());
        EXPECT_TRUE(log.HasLine("QXINFO:QxAudioInWorker::doWork"));
        EXPECT_TRUE(log.HasLine("QXINFO:QxAudioInWorker::doWork id: 1"));
        EXPECT_TRUE(log.HasLineStartingWith("QXINFO:QxAudioInWorker::doWork result: "));
        EXPECT_FALSE(capture.notFound());
    }
}

TEST(QxAudioInWorker, KeepsNoBlockMoreThan200MsOlderThanTheNewest) {
    UseFileBackend("Music=tone:1000");
    CaptureThread capture;
    capture.worker().setDeviceId("music-id", "Music");
    ASSERT_EQ(capture.start(), 960);
    const auto first = capture.take(1);
    ASSERT_EQ(first.size(), 1u);
    // The consumer falls behind: once the queue has let go of every block of the first 300 ms, what
    // it holds spans at most 200 ms.
    waitUntil([&] { return capture.worker().oldestQueuedMs() >= first[0].timeMs + 300; });
    ASSERT_GE(capture.worker().oldestQueuedMs(), first[0].timeMs + 300);
    std::vector<CapturedBlock> backlog;
    CapturedBlock block;
    while (capture.worker().popCapturedData(block)) backlog.push_back(block);
    ASSERT_GE(backlog.size(), 5u);
    EXPECT_LE(backlog.size(), 25u);
    EXPECT_LE(backlog.back().timeMs - backlog.front().timeMs, 200 + 10 * 5);
    EXPECT_TRUE(capture.stop());
}

// The vendor's audio thread and the wave device each tick every 10 ms on their own clocks: taken as
// soon as it lands, the one block in hand leaves a frame without music whenever a device tick comes
// late (seen on a loaded machine as 20-30 ms gaps in the music every guest heard). A cushion of
// blocks, built at the start and again whenever the queue ran dry, absorbs that.
TEST(QxAudioInWorker, HandsOutBlocksOnlyWithACushionAfterTheStartAndAfterRunningDry) {
    UseFileBackend("Music=tone:1000");
    CaptureThread capture;
    capture.worker().setDeviceId("music-id", "Music");
    ASSERT_EQ(capture.start(), 960);
    for (int round = 0; round < 2; ++round) {
        // Polled faster than blocks arrive: the first block given out leaves the cushion behind.
        CapturedBlock block;
        ASSERT_TRUE(waitUntil([&] { return capture.worker().popCapturedData(block); })) << "round " << round;
        EXPECT_GE(capture.worker().queued(), QxAudioInWorker::kCushionBlocks - 1) << "round " << round;
        // Run the queue dry.
        while (capture.worker().popCapturedData(block)) {
        }
    }
    EXPECT_TRUE(capture.stop());
}

TEST(QxAudioInWorker, TheQueueStaysBoundedWhenTheWallClockSteps) {
    UseFileBackend("Music=tone:1000");
    const int64_t kHour = 3600 * 1000;
    for (const int64_t step : {-kHour, kHour}) {
        SCOPED_TRACE(step);
        CaptureThread capture;
        capture.worker().setDeviceId("music-id", "Music");
        ASSERT_EQ(capture.start(), 960);
        ASSERT_EQ(capture.take(1).size(), 1u);
        // Nobody consumes (a muted recording): blocks recorded before the step stay queued.
        waitUntil([&] { return capture.worker().queued() >= 10; });
        ASSERT_GE(capture.worker().queued(), 10u);
        capture.worker().stepWallClock(step);
        const int64_t stepped = QDateTime::currentMSecsSinceEpoch() + step;
        // At least 60 more blocks (600 ms) arrive; each block reads the clock.
        const int reads = capture.worker().wallClockReads();
        waitUntil([&] { return capture.worker().wallClockReads() >= reads + 120; });
        ASSERT_GE(capture.worker().wallClockReads(), reads + 120);
        EXPECT_LE(capture.worker().queued(), 25u);
        EXPECT_GE(capture.worker().queued(), 5u);
        // The blocks still carry the wall-clock time they were recorded at.
        const auto blocks = capture.take(1);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_NEAR(static_cast<double>(blocks[0].timeMs), static_cast<double>(stepped), 2000);
        EXPECT_TRUE(capture.stop());
    }
}

TEST(QxAudioInWorker, StopsAtOnceEmptiesTheQueueAndStartsAgain) {
    UseFileBackend("Music=tone:1000");
    ObsLogCapture log;
    CaptureThread capture;
    capture.worker().setDeviceId("music-id", "Music");
    ASSERT_EQ(capture.start(), 960);
    ASSERT_EQ(capture.take(3).size(), 3u);

    const QDateTime before = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(capture.stop());
    EXPECT_LT(before.msecsTo(QDateTime::currentDateTimeUtc()), 3000);
    EXPECT_TRUE(log.HasLine("QXINFO:QxAudioInWorker::uninit"));
    EXPECT_TRUE(log.HasLine("QXINFO:QxAudioDeviceWorker::uninit"));
    CapturedBlock block;
    EXPECT_FALSE(capture.worker().popCapturedData(block));
    for (const WAVEHDR& header : capture.worker().headers()) EXPECT_EQ(header.lpData, nullptr);

    // A new init clears the stop flag: the queue that uninit emptied holds nothing.
    ASSERT_EQ(capture.worker().init(), 960);
    EXPECT_FALSE(capture.worker().popCapturedData(block));

    capture.worker().setChannelNum(2);
    ASSERT_EQ(capture.start(), 1920);
    const auto blocks = capture.take(5);
    ASSERT_EQ(blocks.size(), 5u);
    for (const CapturedBlock& b : blocks) EXPECT_EQ(b.bytes, 1920);
    EXPECT_TRUE(capture.stop());
}

TEST(QxAudioInWorker, AMissingDeviceLeavesTheThreadIdle) {
    UseFileBackend("Music=tone:1000");
    ObsLogCapture log;
    CaptureThread capture;
    capture.worker().setDeviceId("other-id", "Microphone (USB)");
    ASSERT_EQ(capture.start(), 960);
    waitUntil([&] { return capture.notFound(); });
    ASSERT_TRUE(capture.notFound());
    EXPECT_TRUE(log.HasLine("QXINFO:QxAudioInWorker::doWork id: -1"));
    EXPECT_TRUE(log.HasLine("QXINFO:QxAudioInWorker::doWork emit deviceNotFound()"));
    EXPECT_TRUE(capture.thread().isRunning());
    CapturedBlock block;
    EXPECT_FALSE(capture.worker().popCapturedData(block));
    EXPECT_TRUE(capture.stop());
}

TEST(QxAudioInWorker, ARefusedFormatRecordsNothing) {
    UseFileBackend("Music=tone:1000");
    ObsLogCapture log;
    CaptureThread capture;
    capture.worker().setDeviceId("music-id", "Music");
    capture.worker().setSamplesPerFrame(0);
    EXPECT_EQ(capture.start(), 0);
    waitUntil([&] { return log.HasLine("QXINFO:QxAudioInWorker::doWork stopped before the open"); });
    // init left the stop flag set: the device is found but never opened.
    EXPECT_TRUE(log.HasLine("QXINFO:QxAudioInWorker::doWork stopped before the open"));
    EXPECT_TRUE(log.HasLine("QXINFO:QxAudioInWorker::doWork id: 0"));
    EXPECT_FALSE(log.HasLineStartingWith("QXINFO:QxAudioInWorker::doWork result: "));
    CapturedBlock block;
    EXPECT_FALSE(capture.worker().popCapturedData(block));
    EXPECT_TRUE(capture.stop());
}

TEST(QxAudioInWorker, RecordsTheMonitorOfAPulseAudioNullSink) {
    PrivatePulseDaemon daemon;
    QString error;
    ASSERT_TRUE(daemon.start({"Music"}, error)) << error.toStdString();
    setenv("TANDREL_WAVEIN_BACKEND", "pulse", 1);
    const std::string tone = daemon.folder().toStdString() + "/tone.wav";
    ASSERT_TRUE(test_audio::WriteWav(tone, test_audio::Sine(1000, 8000, 2, 48000, 30), 2, 48000));
    QProcess player;
    player.setProcessEnvironment(daemon.clientEnvironment());
    player.setProcessChannelMode(QProcess::ForwardedChannels);
    tandrel::test::startTiedToTest(player, "paplay", {"--device=Music", QString::fromStdString(tone)});
    ASSERT_TRUE(player.waitForStarted(5000));

    CaptureThread capture;
    capture.worker().setDeviceId("music-id", "Monitor of Music");
    ASSERT_EQ(capture.start(), 960);
    // Look at the last 200 ms until the tone shows up; the player needs a moment to start.
    std::vector<CapturedBlock> window;
    double at1000 = 0;
    double at1500 = 0;
    const QDeadlineTimer deadline(kTimeoutMs);
    while (!deadline.hasExpired()) {
        auto blocks = capture.take(1);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].bytes, 960);
        window.push_back(blocks[0]);
        if (window.size() > 20) window.erase(window.begin());
        if (window.size() < 20) continue;
        const auto samples = Samples(window);
        at1000 = test_audio::ToneAmplitude(samples, 1, 0, 1000, 48000);
        at1500 = test_audio::ToneAmplitude(samples, 1, 0, 1500, 48000);
        if (at1000 > 4000) break;
    }
    EXPECT_GT(at1000, 4000);
    EXPECT_LT(at1500, at1000 / 20);
    EXPECT_TRUE(capture.stop());
    player.kill();
    player.waitForFinished(5000);
    daemon.stop();
}

// A hung PulseAudio server (its process stopped) while the worker records from it: the stop still
// ends the capture thread within the 3000 ms the adapter waits, also while the worker lists the
// devices, and once the server runs again a new start records again.
TEST(QxAudioInWorker, AFrozenPulseServerDoesNotHoldTheStop) {
    PrivatePulseDaemon daemon;
    QString error;
    ASSERT_TRUE(daemon.start({}, error,
                             {"module-sine-source source_name=Music source_properties=device.description=Music "
                              "rate=48000 frequency=1000"}))
        << error.toStdString();
    setenv("TANDREL_WAVEIN_BACKEND", "pulse", 1);
    ObsLogCapture log;
    CaptureThread capture;
    capture.worker().setDeviceId("music-id", "Music");
    auto recordsTheTone = [&] {
        const auto blocks = capture.take(20);
        if (blocks.size() != 20) return false;
        const auto samples = Samples(blocks);
        const double at1000 = test_audio::ToneAmplitude(samples, 1, 0, 1000, 48000);
        return at1000 > 1000 && test_audio::ToneAmplitude(samples, 1, 0, 1500, 48000) < at1000 / 20;
    };
    // Stops the capture; a stop that misses the 3000 ms lets the server run so that the thread ends.
    auto stopInTime = [&] {
        const bool inTime = capture.stop();
        if (!inTime) daemon.thaw();
        return inTime;
    };

    ASSERT_EQ(capture.start(), 960);
    ASSERT_TRUE(recordsTheTone());
    ASSERT_TRUE(daemon.freeze());
    EXPECT_TRUE(stopInTime()) << "stop while a read waits on the server";

    log.Clear();
    ASSERT_TRUE(daemon.freeze());
    ASSERT_EQ(capture.start(), 960);
    waitUntil([&] { return log.HasLine("QXINFO:QxAudioDeviceWorker::uintdeviceid 1:input"); });
    EXPECT_TRUE(stopInTime()) << "stop while the devices are listed";
    // The listing gave up on the server: no device, nothing opened.
    EXPECT_TRUE(capture.notFound());
    EXPECT_FALSE(log.HasLineStartingWith("QXINFO:QxAudioInWorker::doWork result: "));

    ASSERT_TRUE(daemon.thaw());
    ASSERT_EQ(capture.start(), 960);
    EXPECT_TRUE(recordsTheTone());
    EXPECT_TRUE(capture.stop());
}

}  // namespace
