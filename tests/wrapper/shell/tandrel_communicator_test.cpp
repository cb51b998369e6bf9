// TandrelCommunicator over a real local socket: frames from the studio reach the executer whole
// and in order however they are split, bad lengths are survived, and sent messages are framed.
#include "wrapper/shell/tandrel_communicator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>
#include <functional>

#include "obs_log_capture.h"
#include "wrapper/shell/command_executer.h"

namespace {

bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QByteArray Length(int32_t length) {
    QByteArray bytes(4, '\0');
    qToLittleEndian<int32_t>(length, bytes.data());
    return bytes;
}

QByteArray F(const QByteArray& payload) { return Length(static_cast<int32_t>(payload.size())) + payload; }

const QByteArray kRole = R"({"protocol_name":"USER_ROLE","parameters":{"role":1}})";
const QByteArray kLeave = R"({"protocol_name":"LEAVE_CHANNEL"})";
const QByteArray kToken = R"({"protocol_name":"SET_NEW_TOKEN","parameters":{"token":"abc"}})";
const QByteArray kAec = R"({"protocol_name":"ENABLE_AEC","parameters":{"enable_aec":true}})";

class TandrelCommunicatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_name = QStringLiteral("shell-tests-%1-%2")
                     .arg(QCoreApplication::applicationPid())
                     .arg(::testing::UnitTest::GetInstance()->random_seed());
        QLocalServer::removeServer(m_name);
        ASSERT_TRUE(m_server.listen(m_name));
        ASSERT_TRUE(m_communicator.Connect(m_name));
        ASSERT_TRUE(WaitFor([this] { return m_server.hasPendingConnections(); }));
        m_peer = m_server.nextPendingConnection();
        ASSERT_NE(m_peer, nullptr);
    }
    void Send(const QByteArray& bytes) {
        const int before = m_log.Count("QXINFO:TandrelCommunicator::OnReadyRead");
        m_peer->write(bytes);
        m_peer->flush();
        ASSERT_TRUE(WaitFor([&] { return m_log.Count("QXINFO:TandrelCommunicator::OnReadyRead") > before; }));
    }
    QStringList Executed() const {
        QStringList types;
        for (const QString& line : m_log.Lines()) {
            if (line.startsWith("CommandExecuter::Execute: protocol_type: ")) types << line.section(' ', 2);
        }
        return types;
    }

    ObsLogCapture m_log;
    QString m_name;
    QLocalServer m_server;
    TandrelCommunicator m_communicator;
    QLocalSocket* m_peer = nullptr;
};

TEST_F(TandrelCommunicatorTest, ConnectFailsWithoutAServer) {
    TandrelCommunicator other;
    EXPECT_FALSE(other.Connect(m_name + "-nobody"));
    EXPECT_FALSE(other.Connect(QString()));
}

TEST_F(TandrelCommunicatorTest, TwoFramesAndAnEmptyOneInOneNotification) {
    Send(F(kRole) + F("") + F(kLeave));
    ASSERT_TRUE(WaitFor([this] { return Executed().size() == 2; }));
    EXPECT_EQ(Executed(), (QStringList{"USER_ROLE", "LEAVE_CHANNEL"}));
}

TEST_F(TandrelCommunicatorTest, SplitFrameWaitsForItsRest) {
    const QByteArray frame = F(kToken);
    Send(frame.left(2));
    Send(frame.mid(2, 10));
    EXPECT_TRUE(Executed().isEmpty());
    Send(frame.mid(12) + F(kAec).left(3));
    EXPECT_EQ(Executed(), (QStringList{"SET_NEW_TOKEN"}));
    Send(F(kAec).mid(3));
    EXPECT_EQ(Executed(), (QStringList{"SET_NEW_TOKEN", "ENABLE_AEC"}));
}

TEST_F(TandrelCommunicatorTest, BadLengthsDropTheBufferAndTheLinkGoesOn) {
    Send(F(kRole) + Length(-7) + "garbage" + F(kLeave));
    EXPECT_EQ(m_log.Count("QXWARN:"), 1);
    Send(Length(0x7fffffff) + "more");
    EXPECT_EQ(m_log.Count("QXWARN:"), 2);
    Send(F(kAec));
    EXPECT_EQ(Executed(), (QStringList{"USER_ROLE", "ENABLE_AEC"}));
}

TEST_F(TandrelCommunicatorTest, SentMessagesArePrecededByTheirLength) {
    ASSERT_TRUE(QMetaObject::invokeMethod(m_communicator.Executer(), "DoHeartBeat"));
    ASSERT_TRUE(WaitFor([this] { return m_peer->bytesAvailable() >= 4; }));
    const auto length = qFromLittleEndian<int32_t>(m_peer->peek(4).constData());
    ASSERT_TRUE(WaitFor([&] { return m_peer->bytesAvailable() >= 4 + length; }));
    m_peer->read(4);
    const QByteArray payload = m_peer->read(length);
    EXPECT_EQ(m_peer->bytesAvailable(), 0);
    EXPECT_EQ(QJsonDocument::fromJson(payload).object().value("protocol_name").toString(), "HEART_BEAT");
}

}  // namespace
