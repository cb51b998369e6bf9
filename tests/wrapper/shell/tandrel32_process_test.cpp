// tandrel32 as a real process against the stand-in studio (tools/studio): exit codes of the
// start-up, the server name it connects to, the heartbeat watchdog, every message reaching its
// handler (seen in the log file), and the log file's name and purge at start-up.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include "qt_child_process.h"

namespace {

const QString kTandrel = QStringLiteral(TANDREL_BINARY_DIR "/bin/tandrel32");
const QString kStudio = QStringLiteral(TANDREL_SOURCE_DIR "/tools/studio/studio.py");

const QByteArray kLeave = R"({"protocol_name":"LEAVE_CHANNEL"})";
const QByteArray kHeartBeat = R"({"protocol_name":"HEART_BEAT","is_request":false})";

// The length is the signed 32-bit little-endian payload size, so Frame("") is four zero bytes.
QByteArray Frame(const QByteArray& payload) {
    QByteArray frame(4, '\0');
    qToLittleEndian<int32_t>(static_cast<int32_t>(payload.size()), frame.data());
    return frame + payload;
}

// A studio script step that writes these bytes as they stand.
QString RawStep(const QByteArray& bytes) {
    // Hex lets a script line, which is JSON text, carry zero bytes and pieces of frames unchanged.
    return QStringLiteral(R"({"raw_hex": "%1"})").arg(QString::fromLatin1(bytes.toHex()));
}

// What one studio process left behind: its exit code, the events from its JSON output file and its
// console text. The status stays -1 until FinishStudio fills it in.
struct StudioRun {
    int status = -1;
    QList<QJsonObject> events;
    QByteArray output;

    // Without a protocolName every event of that kind counts. With one, an event that has no
    // message object is skipped, since its name then reads as an empty string.
    int Count(const QString& event, const QString& protocolName = {}) const {
        int n = 0;
        for (const QJsonObject& e : events) {
            if (e.value("event").toString() != event) continue;
            if (!protocolName.isEmpty() &&
                e.value("message").toObject().value("protocol_name").toString() != protocolName) {
                continue;
            }
            ++n;
        }
        return n;
    }
};

// Each test gets its own HOME, application-data folder and temporary folder (where the local
// socket lives), so runs never meet.
class Tandrel32ProcessTest : public ::testing::Test {
protected:
    // Both folders are made before a process starts: the purge test puts old files in the log
    // folder first, and the temporary folder has to exist for the socket.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(TmpDir()));
        ASSERT_TRUE(QDir().mkpath(LogFolder()));
        // Starts from the test's own environment, so the children keep variables such as PATH, and
        // then redirects the places they write to. The studio and tandrel32 both get this set,
        // which makes them agree on where a named socket lives.
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("HOME", m_dir.path());
        m_env.insert("XDG_DATA_HOME", m_dir.path() + "/data");
        m_env.insert("TMPDIR", TmpDir());
    }

    QString TmpDir() const { return m_dir.path() + "/tmp"; }
    QString LogFolder() const { return m_dir.path() + "/data/quexon-studio/logs/"; }

    QStringList LogFiles() const {
        // The pattern leaves out other programs' logs in the same folder. Sorting by name makes
        // the order repeatable.
        return QDir(LogFolder()).entryList({"tandrel32*.txt"}, QDir::Files, QDir::Name);
    }

    // The lines of the one log file this test's run wrote.
    QStringList LogMessages() const {
        const QStringList files = LogFiles();
        // EXPECT is used because gtest's ASSERT macros need a function returning void; the empty
        // case is then handled by the early return.
        EXPECT_EQ(files.size(), 1) << files.join(", ").toStdString();
        if (files.isEmpty()) return {};
        QFile file(LogFolder() + files.first());
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList messages;
        for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
            // Drops everything up to the first ": " and keeps the later ones, so a message such as
            // "CommandExecuter::Execute: protocol_type: USER_ROLE" stays whole behind its line
            // prefix.
            messages << line.section(": ", 1);
        }
        return messages;
    }

    // Runs tandrel32 to its end; its exit code as the signed byte main() returned.
    int RunTandrel(const QStringList& args, int timeoutMs = 15000) {
        QProcess process;
        process.setProcessEnvironment(m_env);
        tandrel::test::startTiedToTest(process, kTandrel, args);
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            // Waits again after the kill so that the process has ended before the QProcess is
            // destroyed.
            process.waitForFinished();
            ADD_FAILURE() << "tandrel32 did not end";
            // Lies outside the signed byte range, so it can never match an expected exit code.
            return 1000;
        }
        // The system keeps only the low 8 bits of an exit status: a return of -2 arrives as 254,
        // and the cast turns it back into -2.
        return static_cast<int8_t>(process.exitCode());
    }

    // Writes the script, then starts the studio without waiting for it to end, so a test can run
    // tandrel32 alongside it. Each call must be paired with FinishStudio. It returns void because
    // it uses ASSERT macros.
    void StartStudio(QProcess& studio, const QStringList& args, const QStringList& script) {
        const QString scriptPath = m_dir.filePath(QStringLiteral("script-%1.jsonl").arg(m_runs));
        // The number goes up only here, after the script path has used it, so a run's script and
        // events files share one number.
        const QString events = m_dir.filePath(QStringLiteral("events-%1.jsonl").arg(m_runs++));
        QFile file(scriptPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One step per line; the steps are written over several lines here for reading.
        for (QString step : script) file.write(step.replace('\n', ' ').toUtf8() + '\n');
        // Closing writes out what is still buffered; otherwise the studio could read a script that
        // lacks its last steps.
        file.close();
        // FinishStudio reads the file named here, so a second studio must not be started before
        // the first is finished.
        m_lastEvents = events;
        studio.setProcessEnvironment(m_env);
        // Error output is merged in, so a Python traceback shows up in the output that failing
        // tests print.
        studio.setProcessChannelMode(QProcess::MergedChannels);
        tandrel::test::startTiedToTest(studio, TANDREL_PYTHON,
                     QStringList{kStudio, "--script", scriptPath, "--json-out", events} + args);
        ASSERT_TRUE(studio.waitForStarted());
    }

    // Waits for the studio and gathers its results. On a timeout it records a failure and kills
    // the process, but still collects the output and events written so far, which help to explain
    // the failure.
    StudioRun FinishStudio(QProcess& studio, int timeoutMs) {
        StudioRun run;
        if (!studio.waitForFinished(timeoutMs)) {
            studio.kill();
            studio.waitForFinished();
            ADD_FAILURE() << "studio did not end";
        }
        run.status = studio.exitCode();
        run.output = studio.readAll();
        QFile file(m_lastEvents);
        // If the studio wrote no events file, the list stays empty and the counts in the tests
        // come out as 0.
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                // The newline that ends the last line leaves an empty piece after the split, which
                // is skipped.
                if (!line.isEmpty()) run.events << QJsonDocument::fromJson(line).object();
            }
        }
        return run;
    }

    // timeoutMs has to be longer than the waits inside the script together, or the studio is
    // killed before it can report which step failed.
    StudioRun RunStudio(const QStringList& args, const QStringList& script, int timeoutMs = 30000) {
        QProcess studio;
        StartStudio(studio, args, script);
        return FinishStudio(studio, timeoutMs);
    }

    // Deletes the whole tree, logs and scripts included, when the fixture goes away.
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    QString m_lastEvents;
    int m_runs = 0;
};

// No studio runs here, so no given name can be connected to, which gives -3. Fewer than two
// arguments give -1. With {"x", "--server_name"} the option stands last with no value, which gives
// -2. In the fourth case the earlier option does have a value, so the bare one at the end does not
// matter.
TEST_F(Tandrel32ProcessTest, StartUpExitCodes) {
    struct Case {
        QStringList args;
        int code;
    } cases[] = {
        {{}, -1},
        {{"--server_name"}, -1},
        {{"x", "--server_name"}, -2},
        {{"a", "--server_name", "first", "--server_name"}, -3},  // the first one has a value
        {{"a", "b"}, -3},
        {{"--server_name", "nobody-listens-here"}, -3},
        {{"--SERVER_NAME", "x"}, -3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunTandrel(c.args), c.code) << c.args.join(' ').toStdString();
    }
    EXPECT_TRUE(LogFiles().isEmpty()) << "no log file before a connection";
}

TEST_F(Tandrel32ProcessTest, FirstServerNameWins) {
    QProcess studio;
    // Started without --launch, so the test itself chooses the arguments tandrel32 gets.
    StartStudio(studio, {"--name", "first", "--accept-timeout", "20"},
                {R"({"expect": {"protocol_name": "HEART_BEAT", "is_request": true}, "timeout": 10})"});
    // Waits for the socket file, because tandrel32 started before the studio listens would end
    // with -3.
    QDeadlineTimer listening(10000);
    while (!QFileInfo::exists(TmpDir() + "/first") && !listening.hasExpired()) QThread::msleep(20);
    ASSERT_TRUE(QFileInfo::exists(TmpDir() + "/first"));

    // The studio closes the link after its script; the watchdog then ends tandrel32 with 0.
    EXPECT_EQ(RunTandrel({"--server_name", "first", "--server_name", "second"}), 0);
    const StudioRun run = FinishStudio(studio, 20000);
    EXPECT_EQ(run.status, 0) << run.output.toStdString();
    // value(0) gives an empty string for an empty log, so the check fails instead of reading out
    // of range.
    EXPECT_EQ(LogMessages().value(0), "main");
}

TEST_F(Tandrel32ProcessTest, WithoutStudioHeartBeatsThreeAreSentThenExitZero) {
    // The studio stays connected but sends no heartbeats, so the watchdog alone must end the
    // process.
    const StudioRun run =
        RunStudio({"--launch", kTandrel, "--no-heartbeat"}, {R"({"expect_exit": 0, "timeout": 15})"});
    ASSERT_EQ(run.status, 0) << run.output.toStdString();
    EXPECT_EQ(run.Count("recv", "HEART_BEAT"), 3);
    // The same count without a name shows that the three heartbeats were the only messages sent.
    EXPECT_EQ(run.Count("recv"), 3);
    const QStringList log = LogMessages();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.first(), "main");
    // As the last line it also shows that nothing is logged after the watchdog decides to end the
    // process.
    EXPECT_EQ(log.last(), "CommandExecuter::DoHeartBeat,kill itself because main process not response");
}

TEST_F(Tandrel32ProcessTest, StudioHeartBeatWithRequestFlagFalseKeepsItAlive) {
    // Seven wrapper heartbeats take seven seconds: far past the four silent ticks that would end it.
    const StudioRun run = RunStudio({"--launch", kTandrel, "--heartbeat-is-request", "false"},
                                    {
                                        R"({"expect_count": {"protocol_name": "HEART_BEAT"}, "count": 7,
                                            "timeout": 20})",
                                        R"({"heartbeat": false})",
                                        R"({"expect_exit": 0, "timeout": 15})",
                                    });
    ASSERT_EQ(run.status, 0) << run.output.toStdString();
    // A lower bound, because seven heartbeats from the wrapper do not fix exactly how many the
    // studio has sent by then. The log check below shows that they also reached the executer.
    EXPECT_GE(run.Count("heartbeat_sent"), 5);
    EXPECT_GE(LogMessages().count("CommandExecuter::Execute: protocol_type: HEART_BEAT"), 5);
}

TEST_F(Tandrel32ProcessTest, EveryMessageReachesItsHandler) {
    // The heartbeat is cut at 12 bytes: the 4 length bytes and 8 bytes of JSON. The wait keeps the
    // two parts from arriving as one piece. At the end the studio's heartbeats are turned off so
    // that the watchdog ends tandrel32 with 0.
    const QStringList script = {
        R"({"protocol_name": "SEND_CONTEXT_PARAMETER", "parameters": {"host": "http://127.0.0.1:1/line",
            "token_name": "qxtoken", "token_value": "secret-token-value", "json_key_of_rcode": "code",
            "json_key_of_data": "data", "json_key_of_message": "msg"}})",
        R"({"protocol_name": "SET_DEVICE_ID", "parameters": {"type": 1, "device_id": "mic-1",
            "device_name": "Studio Mic"}})",
        R"({"protocol_name": "SET_AUDIO_DEVICE_MUTE", "parameters": {"type": 1, "mute": true}})",
        R"({"protocol_name": "ENABLE_AEC", "parameters": {"enable_aec": true}})",
        R"({"protocol_name": "ENABLE_DENOISE", "parameters": {"enable_aec": false}})",
        R"({"protocol_name": "USER_ROLE", "parameters": {"role": 1}})",
        R"({"protocol_name": "SET_NEW_TOKEN", "parameters": {"token": "t2"}})",
        R"({"protocol_name": "TOKEN_EXPIRED_REQUEST", "parameters": {"token": "t1"}})",
        R"({"send_text": "this is not json"})",
        R"({"protocol_name": "NO_SUCH_MESSAGE"})",
        // Two frames in one write with an empty frame between them; a frame split across writes.
        RawStep(Frame(kLeave) + Frame("") + Frame(kLeave)),
        RawStep(Frame(kHeartBeat).left(12)),
        R"({"wait": 0.3})",
        RawStep(Frame(kHeartBeat).mid(12)),
        R"({"protocol_name": "JOIN_CHANNEL", "parameters": {"token": "tk", "channel_id": "room-9",
            "user_name": "host", "user_id": "1001", "is_use_vac": false}})",
        R"({"expect_none": {"protocol_name": "JOIN_CHANNEL"}, "for": 1})",
        R"({"heartbeat": false})",
        R"({"expect_exit": 0, "timeout": 20})",
    };
    // The limit is raised above the default because the script's waits add up to more than in the
    // other tests.
    const StudioRun run = RunStudio({"--launch", kTandrel}, script, 60000);
    ASSERT_EQ(run.status, 0) << run.output.toStdString();

    const QStringList log = LogMessages();
    const QString all = log.join('\n');
    QStringList types;
    for (const QString& line : log) {
        // Split at spaces, field 0 is "CommandExecuter::Execute:", field 1 is "protocol_type:" and
        // field 2 is the name.
        if (line.startsWith("CommandExecuter::Execute: protocol_type: ")) types << line.section(' ', 2);
    }
    // Heartbeats fall between the scripted messages at moments that differ from run to run, so
    // they are taken out here and counted separately below.
    types.removeAll("HEART_BEAT");
    // The text that is not JSON, NO_SUCH_MESSAGE and the empty frame must leave no entry, while
    // both LEAVE_CHANNEL frames around the empty one must.
    EXPECT_EQ(types, (QStringList{"SEND_CONTEXT_PARAMETER", "SET_DEVICE_ID", "SET_AUDIO_DEVICE_MUTE",
                                  "ENABLE_AEC", "ENABLE_DENOISE", "USER_ROLE", "SET_NEW_TOKEN",
                                  "TOKEN_EXPIRED_REQUEST", "LEAVE_CHANNEL", "LEAVE_CHANNEL", "JOIN_CHANNEL"}))
        << all.toStdString();
    // The studio records no heartbeat_sent event for the frame sent as raw bytes, hence the one
    // added.
    EXPECT_EQ(log.count("CommandExecuter::Execute: protocol_type: HEART_BEAT"),
              run.Count("heartbeat_sent") + 1)
        << "every studio heartbeat and the split one";
    // Looks for each text anywhere in the log, so the order of the handlers is not checked.
    // ENABLE_DENOISE is sent with its flag under "enable_aec", and "EnableNs: false" shows that
    // the value arrived.
    for (const char* handler : {"QXINFO:TandrelImpl::SetAudioDevice use_vac: 0",
                                "QXINFO:TandrelImpl::MuteAudioDevice", "QXINFO:TandrelImpl:EnableAec: true",
                                "QXINFO:TandrelImpl:EnableNs: false", "QXINFO:TandrelImpl::SetUserRole",
                                "QXINFO:TandrelImpl::SetNewToken", "QXINFO:TandrelImpl::LeaveChannel",
                                "QXINFO:TandrelImpl::JoinChannel", "QXINFO:TandrelImpl::GetLineConfig"}) {
        EXPECT_TRUE(all.contains(handler)) << handler;
    }
    EXPECT_FALSE(all.contains("secret-token-value")) << "the token value never reaches the log";
}

TEST_F(Tandrel32ProcessTest, LogFileIsNamedPerStartAndOldOnesArePurged) {
    const QDateTime now = QDateTime::currentDateTime();
    // The dates in the names are all from 2000 while the ages differ, so the result shows that the
    // purge goes by modification time. 11 days is purged and 9 is kept, which puts the limit
    // between them. The 30-day-old file of another program must survive.
    struct Old {
        const char* name;
        int ageDays;
        bool kept;
    } old[] = {
        {"tandrel32 2000-01-01 00-00-00.txt", 11, false},
        {"tandrel32 2000-01-02 00-00-00.txt", 9, true},
        {"quexon-studio 2000-01-01 00-00-00.txt", 30, true},
    };
    for (const Old& o : old) {
        QFile file(LogFolder() + o.name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old\n");
        // The text has to be on disk before the time is set, since a later write would make the
        // file new again.
        file.flush();
        ASSERT_TRUE(file.setFileTime(now.addDays(-o.ageDays), QFileDevice::FileModificationTime));
    }

    const StudioRun run =
        RunStudio({"--launch", kTandrel, "--no-heartbeat"}, {R"({"expect_exit": 0, "timeout": 15})"});
    ASSERT_EQ(run.status, 0) << run.output.toStdString();
    for (const Old& o : old) EXPECT_EQ(QFileInfo::exists(LogFolder() + o.name), o.kept) << o.name;

    const QRegularExpression name(
        QStringLiteral(R"(^tandrel32 (\d{4}-\d{2}-\d{2}) \d{2}-\d{2}-\d{2}\.txt$)"));
    QStringList fresh;
    for (const QString& file : LogFiles()) {
        // The 9-day-old file is still there and is passed over, leaving just the log of this run.
        if (!file.startsWith("tandrel32 2000")) fresh << file;
    }
    ASSERT_EQ(fresh.size(), 1);
    const auto match = name.match(fresh.first());
    ASSERT_TRUE(match.hasMatch()) << fresh.first().toStdString();
    // One day of difference is allowed because midnight may pass between the start of tandrel32
    // and this check.
    EXPECT_LE(qAbs(QDate::fromString(match.captured(1), "yyyy-MM-dd").daysTo(QDate::currentDate())), 1);
}

}  // namespace
