// The adapter over the real libqxrtc-audio-win (no network needed): an Init/UnInit cycle gives and
// releases the process's engine and leaves no thread of it running; a join that the dispatch service
// never answers (nothing listens on its loopback ports) reaches the studio as a failed join, and the
// same join asked again is carried out again.
#include <gtest/gtest.h>
#include <unistd.h>
#include <util/base.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "loopback_port.h"
#include "qxrtc_adapter_fixture.h"
#include "thread_probe.h"
#include "wrapper/shell/context_parameter.h"

namespace {

// The engine's settings for a run without a network: file audio, its log under `dir`.
class EngineEnvironment {
public:
    explicit EngineEnvironment(const QString& dir) {
        setenv("XDG_DATA_HOME", dir.toUtf8().constData(), 1);
        setenv("QXRTC_AUDIO", "file", 1);
        unsetenv("QXRTC_AUDIO_INPUT");
        unsetenv("QXRTC_AUDIO_OUTPUT");
        for (const char* name : {"QXRTC_DISPATCH_URL", "QXRTC_DISPATCH_FALLBACK_URL"}) {
            setenv(name, ("http://127.0.0.1:" + std::to_string(tandrel::test::unusedLoopbackPort())).c_str(), 1);
        }
        ContextParameter::Instance().Replace(ContextParameter());
    }
    ~EngineEnvironment() {
        for (const char* name :
             {"XDG_DATA_HOME", "QXRTC_AUDIO", "QXRTC_DISPATCH_URL", "QXRTC_DISPATCH_FALLBACK_URL"}) {
            unsetenv(name);
        }
    }
};

// The join results as they are emitted, on whichever thread: a direct connection, so that the hand-over
// is a std::mutex that ThreadSanitizer sees (Qt's queued delivery goes through its own, uninstrumented
// locks).
class JoinResults {
public:
    using Result = std::pair<bool, QString>;

    explicit JoinResults(ILineManufacturerImpl* adapter) {
        m_connection = QObject::connect(
            adapter, &ILineManufacturerImpl::SigJoinedChannel, adapter,
            [this](bool ok, QString uid) {
                {
                    std::lock_guard lock(m_mutex);
                    m_results.emplace_back(ok, uid);
                }
                m_changed.notify_all();
            },
            Qt::DirectConnection);
    }
    ~JoinResults() { QObject::disconnect(m_connection); }

    // The `count`th result, once it is there.
    std::optional<Result> WaitFor(size_t count) {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_results.size() >= count; })) {
            return std::nullopt;
        }
        return m_results[count - 1];
    }

private:
    QMetaObject::Connection m_connection;
    std::mutex m_mutex;  // guards m_results
    std::condition_variable m_changed;
    std::vector<Result> m_results;
};

}  // namespace

TEST(QxrtcRealEngineTest, InitAndUnInitCycleLeavesNoThread) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EngineEnvironment environment(dir.path());
    AdapterLogCapture log;
    // ThreadSanitizer starts a helper thread of its own with the process's first other thread.
    std::thread([] {}).join();
    const auto threadsBefore = tandrel::test::threadNames();
    {
        QxrtcWrapperImpl adapter;
        SignalRecorder recorder(&adapter);
        adapter.SetLineConfig({{"manufacturer", "qxrtc"}, {"qxrtc", QVariantMap{{"appId", "app-1"}}}});
        for (int cycle = 0; cycle < 2; ++cycle) {
            adapter.Init();
            adapter.EnableNs(true);
            adapter.UnInit();
        }
        QCoreApplication::processEvents();
        auto inited = recorder.Named("SigInited");
        ASSERT_EQ(inited.size(), 2u);
        for (const auto& s : inited) {
            EXPECT_EQ(s.args, QVariantList{true});
        }
        EXPECT_EQ(recorder.Named("SigUnInited").size(), 2u);
        EXPECT_EQ(log.Count(LOG_INFO, "QXINFO:QxrtcWrapperImpl Init version: 1.1.1"), 2);
        // The engine took the call initialised, whatever it made of it.
        EXPECT_EQ(log.CountContaining("QXINFO:qxrtcWrapperImpl EnableNs setParameters ret: "), 2);
        EXPECT_EQ(log.CountContaining("setParameters ret: -19"), 0);
        EXPECT_EQ(log.Count(LOG_INFO, "QXINFO:QxrtcWrapperImpl UnInit cleanup qxrtcEngine"), 2);
    }
    // The engine's threads end with its release; the kernel's thread list can take a moment to catch up.
    EXPECT_TRUE(tandrel::test::waitForThreadNames(threadsBefore))
        << "threads now: " << ::testing::PrintToString(tandrel::test::threadNames())
        << ", before: " << ::testing::PrintToString(threadsBefore);
}

TEST(QxrtcRealEngineTest, UnansweredDispatchFailsTheJoinAndTheSameJoinRunsAgain) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EngineEnvironment environment(dir.path());
    AdapterLogCapture log;
    QxrtcWrapperImpl adapter;
    JoinResults results(&adapter);
    adapter.SetLineConfig({{"manufacturer", "qxrtc"}, {"qxrtc", QVariantMap{{"appId", "app-1"}}}});
    adapter.Init();
    for (size_t attempt = 1; attempt <= 2; ++attempt) {
        adapter.JoinChannel("token", "1001", "host", "42");
        ASSERT_EQ(log.Count(LOG_INFO, "QXINFO:QxrtcWrapperImpl joinChannel: 0"), static_cast<int>(attempt));
        const auto result = results.WaitFor(attempt);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, JoinResults::Result(false, "42"));
        EXPECT_EQ(log.Count(LOG_ERROR, "QXERROR:QxrtcWrapperImpl onError err:5, msg:no network"),
                  static_cast<int>(attempt));
    }
    adapter.UnInit();
}
