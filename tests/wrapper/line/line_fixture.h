// LineFixture: an orchestrator under test with two recording vendors ("rec-a", "rec-b"), a
// captured log, an injected clock and, once started, the stand-in configuration service that the
// context points at. Main thread.
#pragma once

#include <gtest/gtest.h>

#include <QDateTime>
#include <QStringList>
#include <memory>

#include "line_config_service_process.h"
#include "obs_log_capture.h"
#include "recording_line_adapter.h"
#include "wrapper/line/tandrel_impl.h"

class LineFixture : public ::testing::Test {
protected:
    static constexpr int kPurgeIntervalMs = 20;

    LineFixture();
    ~LineFixture() override;

    // A successful answer naming `vendor`, with one setting under the vendor's name.
    static QString Answer(const QString& vendor);
    // Starts the service and points the context's host at `path` on it.
    void StartService(const QString& answer, const QStringList& options = {},
                      const QString& path = QStringLiteral("/config"));
    // The calls journalled by the adapter tagged `tag` ("rec-a#1"), without the tag.
    QStringList Calls(const QString& tag) const;
    RecordingLineAdapter* Adapter() const;
    // Joins and returns the journal entries the join added.
    QStringList Join(const QString& channel, bool use_vac = false,
                     const QString& uname = QStringLiteral("alice"));
    // The messages given to OnGetLineConfigError so far.
    QStringList ConfigErrors() const;
    int RequestCount() const { return m_service ? m_service->Requests().size() : 0; }

    std::shared_ptr<QStringList> m_journal = std::make_shared<QStringList>();
    RecordingVendor m_vendorA{QStringLiteral("rec-a"), m_journal};
    RecordingVendor m_vendorB{QStringLiteral("rec-b"), m_journal};
    ObsLogCapture m_log;
    QDateTime m_now = QDateTime(QDate(2026, 1, 5), QTime(10, 0));
    std::unique_ptr<LineConfigServiceProcess> m_service;
    std::unique_ptr<TandrelImpl> m_line;
    int m_initedFalse = 0;  // SigInited(false) emitted by the orchestrator
};
