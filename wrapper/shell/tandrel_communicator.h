// TandrelCommunicator: the helper's only channel to the studio, a QLocalSocket client connected
// to the server named on the command line.
//
// Cuts received bytes into frames and hands each payload to the CommandExecuter it owns; frames
// and writes every message the executer emits. It never watches for disconnection: when the
// studio goes away the heartbeat watchdog ends the process. Main thread only.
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
};
