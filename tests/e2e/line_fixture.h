// The base of the end-to-end fixtures: tools/services' line-configuration service and tools/studio
// launching the real tandrel32, in a work folder the fixture names. The helper's environment is the
// test's own plus its XDG folders under the work folder, the wave layer's file back end with a 1 kHz
// "Music" device and the stand-in vendor's call log, so a line can be followed on either vendor.
// Helpers build the studio's messages and read the helper's and the stand-in's files back.
//
// Used from the test's thread only.
#pragma once

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "line_service_process.h"
#include "studio_session.h"

class LineFixture : public ::testing::Test {
protected:
    static constexpr int kStandinUid = 4242;
    static constexpr int kTonePeak = 8192;  // the file back end's tone without a peak given

    void TearDown() override;

    // The environment tandrel32 runs with; `workDir` holds every file of the line.
    QProcessEnvironment LineEnvironment(const QString& workDir) const;
    // Starts the configuration service answering with `configuration` and the studio with tandrel32.
    void StartLine(const QProcessEnvironment& environment, const QJsonObject& configuration);
    // Another studio with its own tandrel32, in `workDir` (made here, with the helper's log folder);
    // null when the helper did not connect.
    static std::unique_ptr<StudioSession> LaunchStudio(const QString& workDir,
                                                       const QProcessEnvironment& environment);

    QString Path(const QString& name) const { return m_workDir + "/" + name; }
    static QJsonObject Message(const QString& name, const QJsonObject& parameters);
    // A result (is_request false) and an unasked notice (is_request true), as the studio receives them.
    static QJsonObject Result(const QString& name, const QJsonObject& parameters);
    static QJsonObject Notice(const QString& name, const QJsonObject& parameters);
    // The context naming the configuration service, and a join; SendContext and Join send them to m_studio.
    QJsonObject ContextMessage(const QJsonObject& extra = {}) const;
    static QJsonObject JoinMessage(const QString& token, const QString& channel, const QString& uid,
                                   bool useVac);
    void SendContext(const QJsonObject& extra = {});
    void Join(const QString& token, const QString& channel, const QString& uid, bool useVac);
    // The helper's log lines (its log file under the XDG data folder), of the line in m_workDir or in
    // another work folder.
    QStringList HelperLog() const { return HelperLog(m_workDir); }
    static QStringList HelperLog(const QString& workDir);
    // The stand-in vendor's call log: {frame, name, args...} per line.
    std::vector<QStringList> CallLog() const;
    // Ends the studio (quit) when the test has not; the studio's exit code.
    int FinishStudio();
    // The launched helper's exit code as the studio saw it (after FinishStudio); -1000 when it saw none.
    int HelperExitCode() const;
    // Waits (polling) until `done` holds.
    static bool PollUntil(const std::function<bool()>& done, int seconds = 20);

    QString m_workDir;
    std::unique_ptr<LineServiceProcess> m_service;
    std::unique_ptr<StudioSession> m_studio;
    bool m_finished = false;
};

// Amplitude of `hz` in `count` mono samples from `samples`.
double ToneAmplitude(const int16_t* samples, size_t count, int rate, double hz);
// Count of the lines of `log` that contain `text`.
int CountLines(const QStringList& log, const QString& text);
// Index of the first line at or after `from` that contains `text`; -1 when there is none.
int LineIndex(const QStringList& log, const QString& text, int from = 0);
