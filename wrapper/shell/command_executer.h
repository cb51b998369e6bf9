// CommandExecuter: turns each studio message into one call on the line orchestrator, turns the
// orchestrator's results and events into messages for the studio, keeps the ContextParameter
// record and runs the heartbeat watchdog (a "HEART_BEAT" every second; the event loop is ended
// with 0 on the fourth tick without one from the studio).
//
// Main thread only: the orchestrator re-emits its vendor's events there.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QTimer;
class TandrelCommunicator;
class TandrelImpl;
class CommandBaseProtocol;

class CommandExecuter : public QObject {
    Q_OBJECT
public:
    explicit CommandExecuter(TandrelCommunicator* communicator);
    ~CommandExecuter() override;

    // Handles one received payload; false when it is not a message that is acted on.
    bool Execute(const QByteArray& payload);

    // For tests and diagnostics.
    TandrelImpl* Orchestrator() const { return m_impl; }
    int HeartBeatMisses() const { return m_heartBeatMisses; }

signals:
    void SendCommand(QByteArray buffer);

private slots:
    void OnJoinedChannel(bool success, QString uid);
    void OnLeaveChannel(bool success);
    void OnTokenExpired(QString token);
    void OnMutedSettingResult(bool is_record, bool mute, bool success);
    void OnUserArrive(qint64 user_id);
    void OnUserLeave(qint64 user_id);
    void OnAudioVolumeIndication(QString user_id, uint volume);
    void DoHeartBeat();

private:
    void Send(CommandBaseProtocol& message, bool is_request);

    TandrelCommunicator* m_communicator;
    TandrelImpl* m_impl;
    QTimer* m_heartBeatTimer;
    int32_t m_heartBeatMisses = 0;
};
