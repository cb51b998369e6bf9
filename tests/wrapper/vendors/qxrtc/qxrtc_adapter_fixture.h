// Fixture of the in-house adapter tests: the adapter over a RecordingRtcEngine, the lines it logs
// through libobs, and its nine signals recorded on the main thread (they arrive queued when the
// engine's stand-in raises events on threads of the test's own).
#pragma once

#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "adapter_signal_recorder.h"
#include "obs_log_capture.h"
#include "recording_rtc_engine.h"
#include "wrapper/vendors/qxrtc_wrapper_impl.h"

// The adapter with its capture worker in reach of the music tests.
class ProbedQxrtcAdapter : public QxrtcWrapperImpl {
public:
    using QxrtcWrapperImpl::QxrtcWrapperImpl;
    QxAudioInWorker& Worker() { return *m_captureWorker; }
    bool CaptureRunning() const { return m_captureThread.isRunning(); }
};

class QxrtcAdapterTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The line configuration naming "qxrtc", with `values` as its "qxrtc" object.
    void Configure(const QVariantMap& values);
    // Configured with an application id, initialised and the stand-in's calls so far forgotten.
    void InitEngine();
    // Runs `work` on a thread of its own, as the engine's threads call the adapter, and waits for it.
    static void OnEngineThread(const std::function<void()>& work);
    bool WaitForSignal(const QString& name, size_t count = 1);
    // Lets every signal queued so far arrive.
    static void Settle();
    // Settles, then returns the signals named `name`.
    std::vector<AdapterSignal> SettledSignals(const QString& name);

    RecordingRtcEngine m_engine;
    std::unique_ptr<ObsLogCapture> m_log;
    std::unique_ptr<ProbedQxrtcAdapter> m_adapter;
    std::unique_ptr<SignalRecorder> m_recorder;
};

// Pumps the main thread's events until `done` or the limit.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Readable values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
