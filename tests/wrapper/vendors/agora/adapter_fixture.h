// Fixture of the Agora adapter tests: the adapter over the stand-in SDK, with the stand-in's call log
// and control FIFO in a temporary folder, the adapter's log lines, and its signals recorded on the
// main thread (they arrive queued from the SDK's threads).
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "adapter_signal_recorder.h"
#include "obs_log_capture.h"
#include "wrapper/vendors/agora_wrapper_impl.h"

class AgoraAdapterTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The stand-in reads its settings when the engine is initialised, so set them before Init.
    void SetStandin(const char* name, const std::string& value);
    void Configure(const QString& appId);
    void MakeAdapter();
    QString Path(const QString& name) const;
    // The adapter's calls in the call log, without the frame column: {name, args...} per line. The
    // stand-in's own entries (events "on...", audio statistics, the control channel) are left out.
    std::vector<QStringList> Calls(bool withStandinEntries = false) const;
    std::vector<QStringList> CallsNamed(const QString& name) const;
    void Control(const std::string& command);
    // Pumps the main thread's events until `done` or the limit.
    bool WaitUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(10));
    bool WaitForSignal(const QString& name, size_t count = 1);
    // Init and a join of "room-1" that the stand-in has confirmed.
    void InitAndJoin(const QString& token = "join-token", const QString& uid = "77");

    std::filesystem::path m_dir;
    std::unique_ptr<ObsLogCapture> m_log;
    std::unique_ptr<AgoraWrapperImpl> m_adapter;
    std::unique_ptr<SignalRecorder> m_recorder;
};

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

// SHA-256 fingerprint as the stand-in's call log writes it.
QString Fingerprint(const QString& token);
