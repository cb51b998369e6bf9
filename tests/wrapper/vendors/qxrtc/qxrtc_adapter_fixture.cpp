// The in-house adapter tests' fixture.
#include "qxrtc_adapter_fixture.h"

#include <pthread.h>

#include <QCoreApplication>
#include <QVariantMap>
#include <thread>

#include "qt_wait.h"
#include "wrapper/shell/context_parameter.h"

void QxrtcAdapterTest::SetUp() {
    ContextParameter::Instance().Replace(ContextParameter());
    RecordingRtcEngine::SetCurrent(&m_engine);
    m_log = std::make_unique<ObsLogCapture>();
    m_adapter = std::make_unique<ProbedQxrtcAdapter>(&RecordingRtcEngine::Create);
    m_recorder = std::make_unique<SignalRecorder>(m_adapter.get());
}

void QxrtcAdapterTest::TearDown() {
    m_adapter.reset();
    m_recorder.reset();
    QCoreApplication::processEvents();
    m_log.reset();
    RecordingRtcEngine::SetCurrent(nullptr);
    ContextParameter::Instance().Replace(ContextParameter());
}

void QxrtcAdapterTest::Configure(const QVariantMap& values) {
    m_adapter->SetLineConfig({{"manufacturer", "qxrtc"}, {"qxrtc", values}});
}

void QxrtcAdapterTest::InitEngine() {
    Configure({{"appId", "app-1"}});
    m_adapter->Init();
    ASSERT_TRUE(WaitForSignal("SigInited"));
    ASSERT_EQ(m_recorder->Named("SigInited")[0].args, QVariantList{true});
    m_engine.ClearCalls();
    m_log->Clear();
    m_recorder->m_signals.clear();
}

void QxrtcAdapterTest::OnEngineThread(const std::function<void()>& work) {
    std::thread thread([&work] {
        pthread_setname_np(pthread_self(), "engine-stand-in");
        work();
    });
    thread.join();
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return tandrel::test::runEventsUntil(done, limit);
}

bool QxrtcAdapterTest::WaitForSignal(const QString& name, size_t count) {
    return WaitUntil([&] { return m_recorder->Named(name).size() >= count; });
}

void QxrtcAdapterTest::Settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

std::vector<AdapterSignal> QxrtcAdapterTest::SettledSignals(const QString& name) {
    Settle();
    return m_recorder->Named(name);
}
