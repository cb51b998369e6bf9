// Fixture of the end-to-end tests of the Agora line: the line-configuration service naming "agora",
// the stand-in studio launching the real tandrel32, the stand-in SDK's settings (call log, control
// FIFO, sent-audio WAV) and the file back end of the wave layer with a 1 kHz "Music" device, all in a
// temporary folder. Everything listens on 127.0.0.1 only.
#pragma once

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "line_service_process.h"
#include "studio_session.h"

class AgoraLineTest : public ::testing::Test {
protected:
    static constexpr int kRemoteUid = 5151;
    static constexpr int kStandinUid = 4242;
    static constexpr int kTonePeak = 8192;  // the file back end's tone without a peak given

    void SetUp() override;
    void TearDown() override;

    QString Path(const QString& name) const { return m_dir.path() + "/" + name; }
    static QJsonObject Message(const QString& name, const QJsonObject& parameters);
    void SendContext();
    void Join(const QString& token, const QString& channel, const QString& uid, bool useVac);
    // Writes one command to the stand-in SDK's control FIFO (it exists once the engine is initialised).
    void Control(const QString& command);
    // The stand-in's call log: {frame, name, args...} per line.
    std::vector<QStringList> CallLog() const;
    // The helper's log lines (its log file under the temporary XDG data folder).
    QStringList HelperLog() const;
    // The sent audio since the last change of format (interleaved), and its channel count.
    std::vector<int16_t> SentAudio(int* channels = nullptr) const;
    // Waits (polling the files) until `done` holds.
    static bool PollUntil(const std::function<bool()>& done, int seconds = 20);

    QTemporaryDir m_dir;
    std::unique_ptr<LineServiceProcess> m_service;
    std::unique_ptr<StudioSession> m_studio;
    bool m_finished = false;
};

// The stand-in SDK's fingerprint of a token in its call log.
QString TokenFingerprint(const QString& token);
// Amplitude of `hz` in `count` mono samples from `samples`.
double ToneAmplitude(const int16_t* samples, size_t count, int rate, double hz);
