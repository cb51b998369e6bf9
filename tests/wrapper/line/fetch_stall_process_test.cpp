// tandrel32 as a real process while its line-configuration fetch stalls: the fetch blocks the
// main thread for its three attempts (the service answers none of them within the 5 s time-out),
// the studio (tools/studio) keeps sending heartbeats, and the heartbeat watchdog must not count
// the blocked time as the studio's silence.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "line_config_service_process.h"

namespace {

const QString kTandrel = QStringLiteral(TANDREL_BINARY_DIR "/bin/tandrel32");
const QString kStudio = QStringLiteral(TANDREL_SOURCE_DIR "/tools/studio/studio.py");
const QString kKilled =
    QStringLiteral("CommandExecuter::DoHeartBeat,kill itself because main process not response");

TEST(FetchStallProcessTest, WatchdogOutlivesAFetchThatStallsForEveryAttempt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("tmp"))));
    const QString logFolder = dir.filePath(QStringLiteral("data/quexon-studio/logs/"));
    ASSERT_TRUE(QDir().mkpath(logFolder));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("TMPDIR"), dir.filePath(QStringLiteral("tmp")));
    for (const char* name : {"http_proxy", "all_proxy", "HTTP_PROXY", "ALL_PROXY"})
        env.remove(QLatin1String(name));

    LineConfigServiceProcess service(QStringLiteral(R"({"code":0,"data":{"manufacturer":"none"}})"),
                                     {QStringLiteral("--delay"), QStringLiteral("60")});
    ASSERT_TRUE(service.Started());

    // Six heartbeats from the helper take it well past the fetch's three attempts of 5 s each.
    const QStringList script = {
        QStringLiteral(R"({"protocol_name": "SEND_CONTEXT_PARAMETER", "parameters": {"host": "%1",
            "json_key_of_rcode": "code", "json_key_of_data": "data", "json_key_of_message": "msg"}})")
            .arg(service.Url()),
        QStringLiteral(
            R"({"protocol_name": "JOIN_CHANNEL", "parameters": {"token": "tk", "channel_id": "room-1",
            "user_name": "host", "user_id": "1001", "is_use_vac": false}})"),
        QStringLiteral(R"({"expect_count": {"protocol_name": "HEART_BEAT"}, "count": 6, "timeout": 45})"),
        QStringLiteral(R"({"heartbeat": false})"),
        QStringLiteral(R"({"expect_exit": 0, "timeout": 15})"),
    };
    const QString scriptPath = dir.filePath(QStringLiteral("script.jsonl"));
    QFile scriptFile(scriptPath);
    ASSERT_TRUE(scriptFile.open(QIODevice::WriteOnly));
    for (QString step : script)
        scriptFile.write(step.replace(QLatin1Char('\n'), QLatin1Char(' ')).toUtf8() + '\n');
    scriptFile.close();

    QProcess studio;
    studio.setProcessEnvironment(env);
    studio.setProcessChannelMode(QProcess::MergedChannels);
    studio.start(QStringLiteral(TANDREL_PYTHON),
                 {kStudio, QStringLiteral("--script"), scriptPath, QStringLiteral("--launch"), kTandrel});
    ASSERT_TRUE(studio.waitForStarted());
    if (!studio.waitForFinished(90000)) {
        studio.kill();
        studio.waitForFinished();
        FAIL() << "studio did not end";
    }
    EXPECT_EQ(studio.exitCode(), 0) << studio.readAll().toStdString();
    EXPECT_EQ(service.Requests().size(), 3);

    const QStringList files = QDir(logFolder).entryList({QStringLiteral("tandrel32*.txt")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile logFile(logFolder + files.first());
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    QStringList log;
    for (const QString& line :
         QString::fromUtf8(logFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        log << line.section(QStringLiteral(": "), 1);
    }
    const int fetchFailed = log.indexOf(QStringLiteral(
        "QXINFO:TandrelImpl::OnGetLineConfigError msg: curl perform error, perform_code: 28, retcode: 0"));
    ASSERT_GE(fetchFailed, 0) << log.join(QLatin1Char('\n')).toStdString();
    // The watchdog fired once, after the studio went silent, and never during the fetch.
    EXPECT_EQ(log.count(kKilled), 1);
    EXPECT_EQ(log.last(), kKilled);
    EXPECT_GT(log.indexOf(QStringLiteral("CommandExecuter::Execute: protocol_type: HEART_BEAT"), fetchFailed),
              fetchFailed);
}

}  // namespace
