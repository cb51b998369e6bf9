// The vendor base: the per-vendor configuration lookup, and the capture thread's start and stop
// (with no capture device, and recording a tone from the wave layer's file back end).
#include "wrapper/vendors/i_line_manufacturer_impl.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QReadLocker>
#include <QVariantMap>
#include <cstdlib>

#include "obs_log_capture.h"
#include "named_case.h"
#include "qt_test_support.h"

namespace {

using ::PrintTo;  // found by argument-dependent lookup for the rows below

// The base with its stored configuration and capture thread in view.
class BaseProbe : public ILineManufacturerImpl {
public:
    // The copy is taken under the same lock the base declares for its configuration, so the caller
    // can compare it after the lock is released.
    QVariantMap StoredConfig() {
        QReadLocker locker(&m_lock);
        return m_config;
    }
    bool CaptureRunning() const { return m_captureThread.isRunning(); }
    void ChooseCaptureDevice(const QString& id, const QString& name) { SetCaptureDevice(id, name); }
};

// Text that does not parse gives an empty map, not an error, so a slip in a row's JSON would look
// like the empty configuration.
QVariantMap Config(const QString& json) {
    return QJsonDocument::fromJson(json.toUtf8()).object().toVariantMap();
}

struct ParameterCase {
    const char* name;
    QString config;
    QString key;
    // Validity is the result that separates "not found" from a value that is there; the text is
    // compared only for valid rows.
    QVariant expected;  // invalid: nothing found
};

class LineParameterTest : public ::testing::TestWithParam<ParameterCase> {
protected:
    void SetUp() override { EnsureCoreApplication(); }
};

TEST_P(LineParameterTest, ReadsTheNamedVendorsObjectWithoutChangingTheMap) {
    BaseProbe adapter;
    const QVariantMap config = Config(GetParam().config);
    adapter.SetLineConfig(config);

    const QVariant value = adapter.GetLineParameter(GetParam().key);

    EXPECT_EQ(value.isValid(), GetParam().expected.isValid());
    if (GetParam().expected.isValid()) {
        // Compared as text, because a JSON number does not arrive as a string: the port 8188 must
        // read as "8188".
        EXPECT_EQ(value.toString(), GetParam().expected.toString());
    }
    // A lookup that used QMap's inserting operator[] would add the missing key or vendor to the
    // stored map and show up here.
    EXPECT_EQ(adapter.StoredConfig(), config);
}

// The first two rows carry the same two vendor objects and differ only in `manufacturer`, so Q1 or
// A1 shows which object was read. The later rows break the path one step at a time: no
// manufacturer, no vendor object, a vendor entry that is a string, no key, nothing at all.
INSTANTIATE_TEST_SUITE_P(
    Lookup, LineParameterTest,
    ::testing::Values(
        ParameterCase{"qxrtc_app_id",
                      R"({"manufacturer":"qxrtc","qxrtc":{"appId":"Q1"},"agora":{"appId":"A1"}})",
                      QStringLiteral("appId"), QStringLiteral("Q1")},
        ParameterCase{"agora_app_id",
                      R"({"manufacturer":"agora","qxrtc":{"appId":"Q1"},"agora":{"appId":"A1"}})",
                      QStringLiteral("appId"), QStringLiteral("A1")},
        ParameterCase{"number_value", R"({"manufacturer":"qxrtc","qxrtc":{"port":8188}})",
                      QStringLiteral("port"), QStringLiteral("8188")},
        ParameterCase{"no_manufacturer", R"({"qxrtc":{"appId":"Q1"}})", QStringLiteral("appId"), QVariant()},
        ParameterCase{"no_vendor_object", R"({"manufacturer":"qxrtc"})", QStringLiteral("appId"), QVariant()},
        ParameterCase{"vendor_object_not_an_object", R"({"manufacturer":"qxrtc","qxrtc":"Q1"})",
                      QStringLiteral("appId"), QVariant()},
        ParameterCase{"missing_key", R"({"manufacturer":"qxrtc","qxrtc":{"appId":"Q1"}})",
                      QStringLiteral("token"), QVariant()},
        ParameterCase{"empty_config", "{}", QStringLiteral("appId"), QVariant()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineConfigStoreTest, ANewConfigurationReplacesTheOld) {
    EnsureCoreApplication();
    BaseProbe adapter;
    adapter.SetLineConfig(Config(R"({"manufacturer":"qxrtc","qxrtc":{"appId":"Q1"}})"));
    adapter.SetLineConfig(Config(R"({"manufacturer":"agora","agora":{"appId":"A2"}})"));
    // The first vendor's object would have given Q1; A2 exists only in the second configuration.
    EXPECT_EQ(adapter.GetLineParameter(QStringLiteral("appId")).toString(), QStringLiteral("A2"));
}

TEST(CaptureThreadTest, StartWithoutACaptureDeviceLogsAndStartsNothing) {
    EnsureCoreApplication();
    ObsLogCapture log;
    BaseProbe adapter;

    adapter.StartCaptureThread();
    // The second call checks that a start without a device leaves no state behind that would let
    // the next one through. The log is expected to stay empty for both.
    adapter.StartCaptureThread();

    EXPECT_FALSE(adapter.CaptureRunning());
    EXPECT_TRUE(log.Lines().isEmpty()) << log.Lines().join(QLatin1Char('\n')).toStdString();
}

TEST(CaptureThreadTest, StopWhileIdleOnlyLogs) {
    EnsureCoreApplication();
    ObsLogCapture log;
    {
        // The inner scope ends the adapter while `log` still listens, so the destructor's line can
        // be counted: one from the call, one from the destructor, 2 in all.
        BaseProbe adapter;
        adapter.StopCaptureThread();
        EXPECT_EQ(log.Lines(), QStringList{QStringLiteral("QXINFO:ILineManufacturerImpl StopCaptureThread")});
        EXPECT_FALSE(adapter.CaptureRunning());
    }
    // The destructor stops the capture thread too, with its log line.
    EXPECT_EQ(log.Count(QStringLiteral("QXINFO:ILineManufacturerImpl StopCaptureThread")), 2);
}

class RecordingCaptureTest : public ::testing::Test {
protected:
    // The environment is set before a test body builds its adapter, and TearDown removes it so
    // that later tests in this process do not get the file back end.
    void SetUp() override {
        EnsureCoreApplication();
        setenv("TANDREL_WAVEIN_BACKEND", "file", 1);
        // Two devices with different tones are offered; the tests choose a name that starts with
        // the second one's.
        setenv("TANDREL_WAVEIN_DEVICES", "Other=tone:220;Music=tone:440", 1);
    }
    void TearDown() override {
        unsetenv("TANDREL_WAVEIN_BACKEND");
        unsetenv("TANDREL_WAVEIN_DEVICES");
    }

    // Waits until the worker has opened its wave device `runs` times in all.
    bool WaitForRecording(int runs) {
        // The count runs over the whole log since the fixture was made or last cleared. A test
        // that restarts the thread therefore waits for 2, as waiting for 1 would be met by the
        // first run. Events are processed meanwhile.
        return RunEventsUntil([this, runs] {
            return m_log.Count(QStringLiteral("QXINFO:QxAudioInWorker::doWork result:")) >= runs;
        });
    }

    // A fixture member outlives the adapters, which are locals of the test bodies, so it still
    // records what their destructors log.
    ObsLogCapture m_log;
};

TEST_F(RecordingCaptureTest, StartTwiceStartsTheThreadOnce) {
    BaseProbe adapter;
    adapter.ChooseCaptureDevice(QStringLiteral("dev-7"), QStringLiteral("Music (virtual cable)"));

    adapter.StartCaptureThread();
    // Without this wait the second start could come before the worker has opened its device, and
    // the test would not show what a start does to a recording thread.
    ASSERT_TRUE(WaitForRecording(1));
    adapter.StartCaptureThread();

    EXPECT_TRUE(adapter.CaptureRunning());
    // Both calls log their entry, but the worker's own lines below must appear once.
    EXPECT_EQ(m_log.Count(QStringLiteral("QXINFO:ILineManufacturerImpl StartCaptureThread")), 2);
    EXPECT_EQ(m_log.Lines().count(QStringLiteral("QXINFO:QxAudioInWorker::init")), 1);
    // Lines().count compares whole lines, so the "doWork result:" lines are not mixed in.
    EXPECT_EQ(m_log.Lines().count(QStringLiteral("QXINFO:QxAudioInWorker::doWork")), 1);
    EXPECT_EQ(m_log.Count(QStringLiteral("QXINFO:QxAudioDeviceWorker::setPcmFileName line-music")), 1);
}

TEST_F(RecordingCaptureTest, StoppedThreadCanBeStartedAgain) {
    BaseProbe adapter;
    adapter.ChooseCaptureDevice(QStringLiteral("dev-7"), QStringLiteral("Music (virtual cable)"));
    adapter.StartCaptureThread();
    ASSERT_TRUE(WaitForRecording(1));

    adapter.StopCaptureThread();
    // There is no wait between the stop and these checks: StopCaptureThread must return only when
    // the thread has ended and the worker has logged its uninit.
    EXPECT_FALSE(adapter.CaptureRunning());
    EXPECT_EQ(m_log.Lines().count(QStringLiteral("QXINFO:QxAudioInWorker::uninit")), 1);

    adapter.StartCaptureThread();
    // The first run left one result line, so the second is reached when there are 2.
    EXPECT_TRUE(WaitForRecording(2));
    EXPECT_EQ(m_log.Lines().count(QStringLiteral("QXINFO:QxAudioInWorker::doWork")), 2);
}

TEST_F(RecordingCaptureTest, DestroyingTheAdapterStopsItsCaptureThread) {
    {
        BaseProbe adapter;
        adapter.ChooseCaptureDevice(QStringLiteral("dev-7"), QStringLiteral("Music (virtual cable)"));
        adapter.StartCaptureThread();
        ASSERT_TRUE(WaitForRecording(1));
        // What the start logged is dropped here, just before the scope ends, so the lines examined
        // below come from the stop in the destructor.
        m_log.Clear();
    }
    const QStringList lines = m_log.Lines();
    // first() on an empty list is not allowed, hence the assertion before it.
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("QXINFO:ILineManufacturerImpl StopCaptureThread"));
    EXPECT_TRUE(lines.contains(QStringLiteral("QXINFO:QxAudioInWorker::uninit")));
}

}  // namespace
