// TandrelCommunicator: the helper's only channel to the studio, a QLocalSocket client connected
// to the server named on the command line.
//
// Cuts received bytes into frames and hands each payload to the CommandExecuter it owns; frames
// and writes every message the executer emits. It never watches for disconnection: when the
// studio goes away the heartbeat watchdog ends the process. A studio that keeps the link open but
// stops reading would make the socket's write buffer grow for as long as it lasts (a heartbeat every
// second, volume indications twice a second per speaker): past kMaxUnsentBytes messages are dropped
// until the studio has read half of what waits, with one warning when the dropping starts and an
// information line when it ends.
// Main thread only.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include "wrapper/shell/studio_frame_reader.h"

class QLocalSocket;
class CommandExecuter;

class TandrelCommunicator : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxUnsentBytes = 4 * 1024 * 1024;

    TandrelCommunicator();
    ~TandrelCommunicator() override;

    // True when the socket is connecting or connected afterwards.
    bool Connect(const QString& name);

    // For tests and diagnostics.
    CommandExecuter* Executer() const { return m_executer; }

private slots:
    void OnReadyRead();
    void OnSendData(const QByteArray& buffer);

private:
    QLocalSocket* m_socket;
    CommandExecuter* m_executer;
    StudioFrameReader m_reader;
    qint64 m_droppedMessages = 0;  // since the unsent bytes last went past the bound
};
