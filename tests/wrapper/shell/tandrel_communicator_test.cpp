// TandrelCommunicator over a real local socket: frames from the studio reach the executer whole
// and in order however they are split, bad lengths are survived, and sent messages are framed.
#include "wrapper/shell/tandrel_communicator.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QtEndian>
#include <functional>
#include <ostream>

#include "obs_log_capture.h"
#include "wrapper/shell/command_executer.h"

namespace {

// Runs the event loop until the condition holds or the time is up. Both ends of the socket live in
// this thread, so without it no queued data would move. The condition is tested first, so one that
// already holds runs no events at all.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Accepts values that no payload could give, such as -7 or 0x7fffffff, for the tests of bad
// lengths.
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

// Holds both ends of the link in one process: m_peer plays the studio, m_communicator is the code
// under test, and m_log shows what the executer did with each message.
class TandrelCommunicatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running side by side from using the same socket name.
        m_name = QStringLiteral("shell-tests-%1-%2")
                     .arg(QCoreApplication::applicationPid())
                     .arg(::testing::UnitTest::GetInstance()->random_seed());
        // A socket file left by a crashed run would make listen fail.
        QLocalServer::removeServer(m_name);
        ASSERT_TRUE(m_server.listen(m_name));
        ASSERT_TRUE(m_communicator.Connect(m_name));
        ASSERT_TRUE(WaitFor([this] { return m_server.hasPendingConnections(); }));
        // The server owns the returned socket, so the fixture must not delete it.
        m_peer = m_server.nextPendingConnection();
        ASSERT_NE(m_peer, nullptr);
    }
    // Writes the bytes and waits until the helper's side has taken every one of them.
    void Send(const QByteArray& bytes) {
        // Taken before the write, so only a read that happens after it can end the wait below.
        const int before = m_log.Count("QXINFO:TandrelCommunicator::OnReadyRead");
        auto* socket = m_communicator.findChild<QLocalSocket*>();
        ASSERT_NE(socket, nullptr);
        m_peer->write(bytes);
        // Hands the kernel what it takes at once; a large input goes out in parts while WaitFor
        // runs the event loop.
        m_peer->flush();
        ASSERT_TRUE(WaitFor(
            [&] {
                // Bytes can wait in three places: the peer's write buffer, the kernel and the
                // socket's read buffer. FIONREAD covers the kernel. All three must be empty, since
                // a single OnReadyRead may have seen just the first part.
                int unread = 0;
                ::ioctl(static_cast<int>(socket->socketDescriptor()), FIONREAD, &unread);
                return m_log.Count("QXINFO:TandrelCommunicator::OnReadyRead") > before &&
                       m_peer->bytesToWrite() == 0 && unread == 0 && socket->bytesAvailable() == 0;
            },
            20000));
    }
    // The sent frames' payloads in what the studio has received so far; false when the bytes do not
    // cut into whole frames.
    static bool CutFrames(const QByteArray& bytes, QList<QByteArray>* payloads) {
        // Walks over the bytes one frame at a time. For the frames "ab" and "c" it goes from 0 to
        // 6 and then to 11, the end.
        qsizetype at = 0;
        while (bytes.size() - at >= 4) {
            const auto length = qFromLittleEndian<int32_t>(bytes.constData() + at);
            // Without the check against the bytes left, mid() would quietly return a shortened
            // payload for a frame that was cut off.
            if (length < 0 || bytes.size() - at - 4 < length) return false;
            *payloads << bytes.mid(at + 4, length);
            at += 4 + length;
        }
        // One to three bytes left over are part of a length, so they count as a failure too.
        return at == bytes.size();
    }
    // The types in the order in which the executer logged them, heartbeats included. A message
    // stopped before that log line does not appear.
    QStringList Executed() const {
        QStringList types;
        for (const QString& line : m_log.Lines()) {
            if (line.startsWith("CommandExecuter::Execute: protocol_type: ")) types << line.section(' ', 2);
        }
        return types;
    }

    // Declared first, so it is destroyed last and still captures what the communicator logs while
    // it is torn down.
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
    // Three frames were sent but two types are expected, because the empty one is not executed.
    ASSERT_TRUE(WaitFor([this] { return Executed().size() == 2; }));
    EXPECT_EQ(Executed(), (QStringList{"USER_ROLE", "LEAVE_CHANNEL"}));
}

TEST_F(TandrelCommunicatorTest, SplitFrameWaitsForItsRest) {
    const QByteArray frame = F(kToken);
    // The pieces are half of the length, then the other half with 8 payload bytes, then the rest
    // together with 3 length bytes of the next frame. Nothing may run before the third piece.
    Send(frame.left(2));
    Send(frame.mid(2, 10));
    EXPECT_TRUE(Executed().isEmpty());
    Send(frame.mid(12) + F(kAec).left(3));
    EXPECT_EQ(Executed(), (QStringList{"SET_NEW_TOKEN"}));
    Send(F(kAec).mid(3));
    EXPECT_EQ(Executed(), (QStringList{"SET_NEW_TOKEN", "ENABLE_AEC"}));
}

TEST_F(TandrelCommunicatorTest, BadLengthsDropTheBufferAndTheLinkGoesOn) {
    // USER_ROLE stands before the bad length and is executed. LEAVE_CHANNEL comes after it in the
    // same bytes and is lost with the buffer, because once a length is wrong no later frame start
    // can be found.
    Send(F(kRole) + Length(-7) + "garbage" + F(kLeave));
    EXPECT_EQ(m_log.Count("QXWARN:"), 1);
    // This one is positive but far above the bound, so it takes a check other than the one for
    // negative lengths.
    Send(Length(0x7fffffff) + "more");
    EXPECT_EQ(m_log.Count("QXWARN:"), 2);
    Send(F(kAec));
    EXPECT_EQ(Executed(), (QStringList{"USER_ROLE", "ENABLE_AEC"}));
}

TEST_F(TandrelCommunicatorTest, SentMessagesArePrecededByTheirLength) {
    // Calls the method by its name through Qt's meta-object system, so the test need not wait for
    // a timer. The call returns false if there is no such method.
    ASSERT_TRUE(QMetaObject::invokeMethod(m_communicator.Executer(), "DoHeartBeat"));
    ASSERT_TRUE(WaitFor([this] { return m_peer->bytesAvailable() >= 4; }));
    // peek leaves the 4 length bytes in the buffer, which is why the next wait counts them too.
    const auto length = qFromLittleEndian<int32_t>(m_peer->peek(4).constData());
    ASSERT_TRUE(WaitFor([&] { return m_peer->bytesAvailable() >= 4 + length; }));
    m_peer->read(4);
    const QByteArray payload = m_peer->read(length);
    EXPECT_EQ(m_peer->bytesAvailable(), 0);
    EXPECT_EQ(QJsonDocument::fromJson(payload).object().value("protocol_name").toString(), "HEART_BEAT");
}

TEST_F(TandrelCommunicatorTest, StudioThatStopsReadingGetsBoundedBacklogThenTheLinkGoesOn) {
    // Nothing runs the event loop while the messages go out, so the studio's side reads none of them:
    // what the kernel does not take stays in the helper's write buffer.
    auto* socket = m_communicator.findChild<QLocalSocket*>();
    ASSERT_NE(socket, nullptr);
    const QByteArray volume =
        QJsonDocument(
            QJsonObject{{"protocol_name", "AUDIO_VOLUME_INDICATION"},
                        {"parameters",
                         QJsonObject{{"user_id", "12345"}, {"volume", 200}, {"pad", QString(200, 'v')}}}})
            .toJson();
    // Three times the bound, so that the write buffer still fills up after the kernel has taken
    // its share.
    const int messages = 3 * TandrelCommunicator::kMaxUnsentBytes / volume.size();
    for (int i = 0; i < messages; ++i) emit m_communicator.Executer()->SendCommand(volume);
    EXPECT_LE(socket->bytesToWrite(), TandrelCommunicator::kMaxUnsentBytes);
    // The backlog must also get close to the bound, or code that drops messages far too early
    // would pass.
    EXPECT_GT(socket->bytesToWrite(), TandrelCommunicator::kMaxUnsentBytes - 2 * volume.size());
    EXPECT_EQ(m_log.Count("QXWARN:TandrelCommunicator::OnSendData: the studio is not reading"), 1);

    // The studio reads again: it gets whole frames only, and the next message goes out.
    QByteArray received;
    // Reads on both conditions, because an empty write buffer alone can leave bytes that the
    // studio's side has yet to read.
    ASSERT_TRUE(WaitFor(
        [&] {
            received += m_peer->readAll();
            return socket->bytesToWrite() == 0 && m_peer->bytesAvailable() == 0;
        },
        20000));
    // Differs from the volume messages, so its arrival at the end shows that sending works again
    // after the drops.
    const QByteArray marker = R"({"protocol_name":"HEART_BEAT"})";
    emit m_communicator.Executer()->SendCommand(marker);
    ASSERT_TRUE(WaitFor([&] {
        received += m_peer->readAll();
        return received.endsWith(marker);
    }));
    QList<QByteArray> payloads;
    ASSERT_TRUE(CutFrames(received, &payloads));
    ASSERT_GT(payloads.size(), 1);
    EXPECT_LT(payloads.size(), messages);
    // Each payload except the marker must equal the volume message, so none was sent in part.
    EXPECT_EQ(payloads.count(volume), payloads.size() - 1);
    // The marker is one of the payloads, hence the 1 added. With 100 messages and 60 payloads, 59
    // volume messages arrived and 41 were dropped: 100 - 60 + 1.
    EXPECT_EQ(m_log.Count(QStringLiteral("QXINFO:TandrelCommunicator::OnSendData: the studio reads again, %1 "
                                         "messages dropped")
                              .arg(messages - payloads.size() + 1)),
              1);
    EXPECT_EQ(m_log.Count("QXWARN:"), 1);
}

TEST_F(TandrelCommunicatorTest, DroppingLastsUntilTheStudioHasReadHalfTheBacklog) {
    // The studio reads nothing (no event loop runs). Once a message has been dropped, a smaller one
    // that would still fit under the bound is dropped too: the burst gets one warning, not one per
    // message that happens to fit.
    auto* socket = m_communicator.findChild<QLocalSocket*>();
    ASSERT_NE(socket, nullptr);
    const QByteArray volume(1000, 'v');
    const qint64 frameOverhead = 4;
    auto send = [&](const QByteArray& payload) { emit m_communicator.Executer()->SendCommand(payload); };
    // Stops when fewer than 2008 bytes are free, two frames of 1004. At least 1004 are then still
    // free, so the size of the filling payload below cannot become negative.
    while (TandrelCommunicator::kMaxUnsentBytes - socket->bytesToWrite() >=
           2 * (volume.size() + frameOverhead)) {
        send(volume);
    }
    const QByteArray small(6, 's');
    // 6 bytes of payload and 4 of length: room for exactly one small frame.
    const qint64 slack = small.size() + frameOverhead;
    // Fills the buffer to leave just the slack. With 1500 bytes free the payload is 1486 bytes and
    // its frame 1490, which leaves 10.
    send(QByteArray(TandrelCommunicator::kMaxUnsentBytes - socket->bytesToWrite() - slack - frameOverhead,
                    'p'));
    // Holds only if the kernel took none of the last frame; otherwise the steps below would not
    // test the bound.
    ASSERT_EQ(TandrelCommunicator::kMaxUnsentBytes - socket->bytesToWrite(), slack);
    EXPECT_EQ(m_log.Count("QXWARN:"), 0);

    // Needs 1004 bytes where 10 are free, so this is the first message dropped and the one that
    // gives the warning.
    send(volume);
    const qint64 held = socket->bytesToWrite();
    // Each small message would fit in the 10 free bytes, so an unchanged backlog shows that
    // dropping goes on by state and not by size.
    for (int i = 0; i < 3; ++i) {
        send(small);
        send(volume);
    }
    EXPECT_EQ(socket->bytesToWrite(), held) << "nothing more is queued while the studio does not read";
    EXPECT_EQ(m_log.Count("QXWARN:TandrelCommunicator::OnSendData: the studio is not reading"), 1);
    EXPECT_EQ(m_log.Count("the studio reads again"), 0);

    ASSERT_TRUE(WaitFor(
        [&] {
            m_peer->readAll();
            return socket->bytesToWrite() == 0 && m_peer->bytesAvailable() == 0;
        },
        20000));
    // The count is given once the studio has caught up and a message is sent: 1 from the first
    // drop and 6 from the loop make 7. This message is not among them.
    send(small);
    EXPECT_EQ(
        m_log.Count("QXINFO:TandrelCommunicator::OnSendData: the studio reads again, 7 messages dropped"), 1);
    EXPECT_EQ(m_log.Count("QXWARN:"), 1);
}

// Bad input from the studio, each followed by a good frame: the bad part is dropped with a warning
// that says what went, and the good frame is acted on.
struct StudioInputCase {
    const char* label;
    // A function, so that the large inputs are built when their case runs and not for the whole
    // table at program start.
    std::function<QByteArray()> bytes;
    const char* warning;   // part of the warning the bad input gives; null for none
    // May hold a type even when a warning is expected: a message whose name is known is logged
    // before its parameters are found to be wrong.
    QStringList executed;  // the types the executer logs for the bad input itself
};

void PrintTo(const StudioInputCase& c, std::ostream* os) { *os << c.label; }

// The fixed seed gives the same bytes on each run, so a failure can be repeated. Byte 3 is the
// highest byte of the little-endian length, and setting its top bit makes the length negative.
QByteArray RandomBytes() {
    QRandomGenerator random(20261231);
    QByteArray bytes(4096, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random.bounded(256));
    // A length the frame reader cannot take, whatever the seed gives after it.
    bytes[3] = static_cast<char>(0x80 | bytes[3]);
    return bytes;
}

// Nested(2) gives "[[]]": well-formed JSON, so depth is the only thing wrong with it.
QByteArray Nested(int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); }

// The cases go from the outside in: first lengths the frame reader refuses, then whole frames
// whose text is refused, then valid JSON with a wrong name, parameters or member. A wrong member
// is read as its default, so its message still counts as executed. VeryLargeMessageIsStillAMessage
// is the counterexample: size below the bound is no reason to drop a message.
const StudioInputCase kStudioInputs[] = {
    {"RandomBytes", RandomBytes, "QXWARN:StudioFrameReader::Next: bad frame length", {}},
    {"SixtyFourMiBLengthThenSilence",
     [] { return Length(64 * 1024 * 1024); },
     "QXWARN:StudioFrameReader::Next: bad frame length 67108864",
     {}},
    {"FrameAboveTheBound",
     [] { return F(QByteArray(StudioFrameReader::kMaxFrameLength + 1, ' ')); },
     "QXWARN:StudioFrameReader::Next: bad frame length",
     {}},
    {"TextThatIsNotJson",
     [] { return F("this is not json"); },
     "QXWARN:CommandExecuter::Execute: dropped 16 bytes",
     {}},
    {"DeeplyNestedArrays", [] { return F(Nested(200000)); }, "nested deeper than 1024 levels", {}},
    {"DeeplyNestedInsideAMessage",
     [] { return F(R"({"protocol_name":"USER_ROLE","parameters":{"role":)" + Nested(5000) + "}}"); },
     "nested deeper than 1024 levels",
     {}},
    {"VeryLargeMessageIsStillAMessage",
     [] {
         QJsonObject parameters{{"role", 2}};
         // Adds 20000 members beside "role", each with its own key so that the duplicate key check
         // is not what gets tested.
         for (int i = 0; i < 20000; ++i) parameters.insert(QStringLiteral("pad%1").arg(i), i);
         return F(QJsonDocument(QJsonObject{{"protocol_name", "USER_ROLE"}, {"parameters", parameters}})
                      .toJson(QJsonDocument::Compact));
     },
     nullptr,
     {"USER_ROLE"}},
    {"InvalidUtf8",
     [] { return F("{\"protocol_name\":\"USER_ROLE\",\"parameters\":{\"role\":1,\"x\":\"\xff\xfe\"}}"); },
     "QXWARN:CommandExecuter::Execute: dropped",
     {}},
    {"InvalidUtf8InTheName",
     [] { return F("{\"protocol_name\":\"USER_\xc3\x28ROLE\",\"parameters\":{}}"); },
     "QXWARN:CommandExecuter::Execute: dropped",
     {}},
    {"DuplicateKey",
     [] { return F(R"({"protocol_name":"USER_ROLE","parameters":{"role":{},"role":1}})"); },
     "duplicate key",
     {}},
    {"NameOfTheWrongType",
     [] { return F(R"({"protocol_name":5,"parameters":{}})"); },
     "no known \"protocol_name\"",
     {}},
    {"ParametersOfTheWrongType",
     [] { return F(R"({"protocol_name":"USER_ROLE","parameters":[1]})"); },
     "QXWARN:CommandExecuter::Execute: dropped USER_ROLE: no \"parameters\" object",
     {"USER_ROLE"}},
    {"MemberOfTheWrongType",
     [] { return F(R"({"protocol_name":"SET_NEW_TOKEN","parameters":{"token":7}})"); },
     "QXWARN:CommandBaseProtocol: member \"token\" is not a string, read as the default",
     {"SET_NEW_TOKEN"}},
    {"FlagOfTheWrongType",
     [] { return F(R"({"protocol_name":"SET_AUDIO_DEVICE_MUTE","parameters":{"type":1.5,"mute":"yes"}})"); },
     "QXWARN:CommandBaseProtocol: member \"type\" is not a 32-bit integer",
     {"SET_AUDIO_DEVICE_MUTE"}},
};

// Adds the parameter to the existing fixture. TestWithParam would bring in ::testing::Test a
// second time.
class StudioInputTest : public TandrelCommunicatorTest,
                        public ::testing::WithParamInterface<StudioInputCase> {};

TEST_P(StudioInputTest, BadInputIsDroppedWithAWarningAndTheNextGoodFrameWorks) {
    Send(GetParam().bytes());
    // The silence after the bad bytes: the link must not wait for them.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    if (GetParam().warning != nullptr) {
        // At least one, because one input can be wrong in several places: FlagOfTheWrongType has
        // both a fractional "type" and a text for "mute".
        EXPECT_GE(m_log.Count(GetParam().warning), 1) << m_log.Lines().join('\n').toStdString();
    } else {
        // A null warning means that the input is good, so no warning of any kind may appear.
        EXPECT_EQ(m_log.Count("QXWARN:"), 0) << m_log.Lines().join('\n').toStdString();
    }
    EXPECT_EQ(Executed(), GetParam().executed);

    Send(F(kAec));
    ASSERT_TRUE(WaitFor([this] { return Executed().endsWith("ENABLE_AEC"); }))
        << m_log.Lines().join('\n').toStdString();
    // Compares the whole list, so a leftover of the bad input that ran as a message of its own
    // would be noticed.
    EXPECT_EQ(Executed(), GetParam().executed + QStringList{"ENABLE_AEC"});
    // The executer's line shows only that the type was recognised; this one shows that the handler
    // ran, once and with the value sent.
    EXPECT_EQ(m_log.Count("QXINFO:TandrelImpl:EnableAec: true"), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, StudioInputTest, ::testing::ValuesIn(kStudioInputs),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
