// The studio link: local socket client, framing in both directions.
#include "wrapper/shell/tandrel_communicator.h"

#include <util/base.h>

#include <QLocalSocket>

#include "wrapper/shell/command_executer.h"

TandrelCommunicator::TandrelCommunicator()
    : m_socket(new QLocalSocket(this)), m_executer(new CommandExecuter(this)) {
    connect(m_socket, &QLocalSocket::readyRead, this, &TandrelCommunicator::OnReadyRead);
    connect(m_executer, &CommandExecuter::SendCommand, this, &TandrelCommunicator::OnSendData);
}

TandrelCommunicator::~TandrelCommunicator() { delete m_executer; }

bool TandrelCommunicator::Connect(const QString& name) {
    m_socket->connectToServer(name, QIODevice::ReadWrite);
    const auto state = m_socket->state();
    return state != QLocalSocket::UnconnectedState && state != QLocalSocket::ClosingState;
}

void TandrelCommunicator::OnReadyRead() {
    blog(LOG_INFO, "QXINFO:TandrelCommunicator::OnReadyRead");
    m_reader.Append(m_socket->readAll());
    QByteArray payload;
    while (m_reader.Next(&payload)) m_executer->Execute(payload);
}

void TandrelCommunicator::OnSendData(const QByteArray& buffer) {
    const QByteArray frame = StudioFrameReader::Frame(buffer);
    const qint64 unsent = m_socket->bytesToWrite();
    // Once dropping, only a studio that has read half the backlog ends it: a small message that
    // would fit the space a larger one left must not start a new burst with a warning of its own.
    const qint64 limit = m_droppedMessages > 0 ? kMaxUnsentBytes / 2 : kMaxUnsentBytes;
    if (unsent + frame.size() > limit) {
        if (m_droppedMessages++ == 0) {
            blog(LOG_WARNING,
                 "QXWARN:TandrelCommunicator::OnSendData: the studio is not reading, %lld bytes unsent; "
                 "dropping messages until it reads again",
                 static_cast<long long>(unsent));
        }
        return;
    }
    if (m_droppedMessages > 0) {
        blog(LOG_INFO,
             "QXINFO:TandrelCommunicator::OnSendData: the studio reads again, %lld messages dropped",
             static_cast<long long>(m_droppedMessages));
        m_droppedMessages = 0;
    }
    m_socket->write(frame);
    m_socket->flush();
}
