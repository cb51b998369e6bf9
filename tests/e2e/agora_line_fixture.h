// Fixture of the end-to-end tests of the Agora line: the line-configuration service naming "agora",
// the stand-in studio launching the real tandrel32, the stand-in SDK's settings (call log, control
// FIFO, sent-audio WAV) and the file back end of the wave layer with a 1 kHz "Music" device, all in a
// temporary folder. Everything listens on 127.0.0.1 only.
#pragma once

#include <QTemporaryDir>
#include <vector>

#include "line_fixture.h"

class AgoraLineTest : public LineFixture {
protected:
    static constexpr int kRemoteUid = 5151;

    void SetUp() override;
    void TearDown() override;
    // Adds to the helper's environment before the line starts.
    virtual void AddLineEnvironment(QProcessEnvironment&) {}

    // Writes one command to the stand-in SDK's control FIFO (it exists once the engine is initialised).
    void Control(const QString& command);
    // The sent audio since the last change of format (interleaved), and its channel count.
    std::vector<int16_t> SentAudio(int* channels = nullptr) const;

    QTemporaryDir m_dir;
};

// The stand-in SDK's fingerprint of a token in its call log.
QString TokenFingerprint(const QString& token);
