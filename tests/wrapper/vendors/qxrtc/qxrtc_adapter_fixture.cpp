// The in-house adapter tests' fixture.
#include "qxrtc_adapter_fixture.h"

#include <pthread.h>

#include <QCoreApplication>
#include <QVariantMap>
#include <thread>

#include "wrapper/shell/context_parameter.h"

SignalRecorder::SignalRecorder(ILineManufacturerImpl* adapter) {
    auto add = [this](const char* name, QVariantList args) { m_signals.push_back({name, std::move(args)}); };
    connect(adapter, &ILineManufacturerImpl::SigInited, this, [add](bool ok) { add("SigInited", {ok}); });
    connect(adapter, &ILineManufacturerImpl::SigUnInited, this, [add] { add("SigUnInited", {}); });
    connect(adapter, &ILineManufacturerImpl::SigJoinedChannel, this, [add](bool ok, QString uid) {
        add("SigJoinedChannel", {ok, uid});
    });
    connect(adapter, &ILineManufacturerImpl::SigLeavedChannel, this,
            [add](bool ok) { add("SigLeavedChannel", {ok}); });
    connect(adapter, &ILineManufacturerImpl::SigAudioVolumeIndication, this, [add](QString uid, uint volume) {
        add("SigAudioVolumeIndication", {uid, volume});
    });
    connect(adapter, &ILineManufacturerImpl::SigMuteAudioDeviceResult, this,
            [add](bool isRecord, bool mute, bool ok) {
                add("SigMuteAudioDeviceResult", {isRecord, mute, ok});
            });
    connect(adapter, &ILineManufacturerImpl::SigRequestToken, this,
            [add](QString token) { add("SigRequestToken", {token}); });
    connect(adapter, &ILineManufacturerImpl::SigUserArrive, this,
            [add](qint64 uid) { add("SigUserArrive", {uid}); });
    connect(adapter, &ILineManufacturerImpl::SigUserLeave, this,
            [add](qint64 uid) { add("SigUserLeave", {uid}); });
}

std::vector<AdapterSignal> SignalRecorder::Named(const QString& name) const {
    std::vector<AdapterSignal> found;
    for (const auto& s : m_signals) {
        if (s.name == name) {
            found.push_back(s);
        }
    }
    return found;
}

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
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::yield();
    }
    return true;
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
