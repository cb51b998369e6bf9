// The vendor base: the per-vendor configuration lookup and the capture thread's start and stop
// when no capture device has been chosen.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QReadLocker>
#include <QVariantMap>

#include "log_capture.h"
#include "qt_test_support.h"
#include "wrapper/vendors/i_line_manufacturer_impl.h"

namespace {

// The base with its stored configuration and capture thread in view.
class BaseProbe : public ILineManufacturerImpl {
public:
    QVariantMap StoredConfig() {
        QReadLocker locker(&m_lock);
        return m_config;
    }
    bool CaptureRunning() const { return m_captureThread.isRunning(); }
};

QVariantMap Config(const QString& json) { return QJsonDocument::fromJson(json.toUtf8()).object().toVariantMap(); }

struct ParameterCase {
    const char* name;
    QString config;
    QString key;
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
        EXPECT_EQ(value.toString(), GetParam().expected.toString());
    }
    EXPECT_EQ(adapter.StoredConfig(), config);
}

INSTANTIATE_TEST_SUITE_P(
    Lookup, LineParameterTest,
    ::testing::Values(
        ParameterCase{"qxrtc_app_id", R"({"manufacturer":"qxrtc","qxrtc":{"appId":"Q1"},"agora":{"appId":"A1"}})",
                      QStringLiteral("appId"), QStringLiteral("Q1")},
        ParameterCase{"agora_app_id", R"({"manufacturer":"agora","qxrtc":{"appId":"Q1"},"agora":{"appId":"A1"}})",
                      QStringLiteral("appId"), QStringLiteral("A1")},
        ParameterCase{"number_value", R"({"manufacturer":"qxrtc","qxrtc":{"port":8188}})", QStringLiteral("port"),
                      QStringLiteral("8188")},
        ParameterCase{"no_manufacturer", R"({"qxrtc":{"appId":"Q1"}})", QStringLiteral("appId"), QVariant()},
        ParameterCase{"no_vendor_object", R"({"manufacturer":"qxrtc"})", QStringLiteral("appId"), QVariant()},
        ParameterCase{"vendor_object_not_an_object", R"({"manufacturer":"qxrtc","qxrtc":"Q1"})",
                      QStringLiteral("appId"), QVariant()},
        ParameterCase{"missing_key", R"({"manufacturer":"qxrtc","qxrtc":{"appId":"Q1"}})", QStringLiteral("token"),
                      QVariant()},
        ParameterCase{"empty_config", "{}", QStringLiteral("appId"), QVariant()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineConfigStoreTest, ANewConfigurationReplacesTheOld) {
    EnsureCoreApplication();
    BaseProbe adapter;
    adapter.SetLineConfig(Config(R"({"manufacturer":"qxrtc","qxrtc":{"appId":"Q1"}})"));
    adapter.SetLineConfig(Config(R"({"manufacturer":"agora","agora":{"appId":"A2"}})"));
    EXPECT_EQ(adapter.GetLineParameter(QStringLiteral("appId")).toString(), QStringLiteral("A2"));
}

TEST(CaptureThreadTest, StartWithoutACaptureDeviceLogsAndStartsNothing) {
    EnsureCoreApplication();
    LogCapture log;
    BaseProbe adapter;

    adapter.StartCaptureThread();
    adapter.StartCaptureThread();

    EXPECT_FALSE(adapter.CaptureRunning());
    EXPECT_TRUE(log.Lines().isEmpty()) << log.Lines().join(QLatin1Char('\n')).toStdString();
}

TEST(CaptureThreadTest, StopWhileIdleOnlyLogs) {
    EnsureCoreApplication();
    LogCapture log;
    {
        BaseProbe adapter;
        adapter.StopCaptureThread();
        EXPECT_EQ(log.Lines(), QStringList{QStringLiteral("QXINFO:ILineManufacturerImpl StopCaptureThread")});
        EXPECT_FALSE(adapter.CaptureRunning());
    }
    // The destructor stops the capture thread too, with its log line.
    EXPECT_EQ(log.Count(QStringLiteral("QXINFO:ILineManufacturerImpl StopCaptureThread")), 2);
}

}  // namespace
