// The helper's log files: folder, file name, line format, cut, level filter, purge rule and whole
// lines from many threads.
#include "wrapper/shell/log_files.h"

#include <gtest/gtest.h>
#include <util/base.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <thread>
#include <vector>

#include "wrapper/shell/log_stream.h"

namespace {

const QRegularExpression kLine(
    QStringLiteral(R"(^(\d{4}-\d{2}-\d{2}) [+-]\d{4} \d{2}:\d{2}:\d{2}\.\d{3}: (.*)$)"));

QStringList ReadLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// Points the application-data location into a private folder for the test's lifetime.
class LogFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        m_savedXdg = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
        base_get_log_handler(&m_previous, &m_previousParam);
    }
    void TearDown() override {
        base_set_log_handler(m_previous, m_previousParam);
        qputenv("XDG_DATA_HOME", m_savedXdg);
    }
    QString LogFolder() const { return m_home.path() + "/quexon-studio/logs/"; }
    // Opens a stream on `path` and routes `blog` into it.
    void Install(LogStream& stream, const QString& path) {
        stream.Open(path);
        base_set_log_handler(LogHandler, &stream);
    }

    QTemporaryDir m_home;
    QByteArray m_savedXdg;
    log_handler_t m_previous = nullptr;
    void* m_previousParam = nullptr;
};

TEST_F(LogFilesTest, FolderLiesBesideTheApplicationDataFolder) {
    EXPECT_EQ(LogDirectory(), LogFolder());
    EXPECT_FALSE(QFileInfo::exists(LogFolder())) << "the folder is never created by the program";
}

TEST_F(LogFilesTest, FileNameIsBaseNameDateAndTime) {
    const QDateTime at(QDate(2026, 3, 4), QTime(17, 6, 7));
    EXPECT_EQ(LogFilePath(at), LogFolder() + "shell_tests 2026-03-04 17-06-07.txt");
    EXPECT_EQ(LogFilePath(at), LogFilePath(at.addMSecs(900))) << "two starts in one second share the name";
}

TEST_F(LogFilesTest, LineIsTimestampColonMessage) {
    const QString path = m_home.path() + "/line.txt";
    LogStream stream;
    Install(stream, path);
    blog(LOG_INFO, "QXINFO:Test::Line value=%d text=%s", 42, "abc");
    blog(LOG_ERROR, "QXERR:Test::Line failed");
    blog(LOG_WARNING, "QXWARN:Test::Line warned");
    blog(LOG_DEBUG, "QXINFO:Test::Line detail is filtered");

    const QStringList lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    const QStringList messages = {"QXINFO:Test::Line value=42 text=abc", "QXERR:Test::Line failed",
                                  "QXWARN:Test::Line warned"};
    for (int i = 0; i < 3; ++i) {
        const auto match = kLine.match(lines[i]);
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(match.captured(2), messages[i]);
        EXPECT_LE(qAbs(QDate::fromString(match.captured(1), "yyyy-MM-dd").daysTo(QDate::currentDate())), 1);
    }
}

TEST_F(LogFilesTest, LongMessageIsCutTo4094Bytes) {
    const QString path = m_home.path() + "/long.txt";
    LogStream stream;
    Install(stream, path);
    const std::string text = std::string(4000, 'a') + std::string(1000, 'b');
    blog(LOG_INFO, "%s", text.c_str());
    const QStringList lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 1);
    const auto match = kLine.match(lines[0]);
    ASSERT_TRUE(match.hasMatch());
    EXPECT_EQ(match.captured(2).toStdString(), text.substr(0, 4094));
}

TEST_F(LogFilesTest, OpeningTruncatesAndClosedOrMissingStreamsDropLines) {
    const QString path = m_home.path() + "/reuse.txt";
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("a previous run's lines\n");
    }
    LogStream stream;
    Install(stream, path);
    EXPECT_TRUE(ReadLines(path).isEmpty());
    blog(LOG_INFO, "kept");
    stream.Close();
    blog(LOG_INFO, "after close");
    base_set_log_handler(LogHandler, nullptr);
    blog(LOG_INFO, "no stream");
    const QStringList lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(": kept"));

    LogStream missing;
    Install(missing, LogFolder() + "never.txt");
    blog(LOG_INFO, "lost");
    EXPECT_FALSE(QFileInfo::exists(LogFolder()));
}

TEST_F(LogFilesTest, PurgeDeletesOnlyThisProgramsOldLogFiles) {
    ASSERT_TRUE(QDir().mkpath(LogFolder()));
    const QDateTime now = QDateTime::currentDateTime();
    struct Case {
        const char* name;
        int ageDays;
        bool kept;
    } cases[] = {
        {"shell_tests 2026-01-01 10-00-00.txt", 11, false}, {"shell_tests 2026-01-03 10-00-00.txt", 9, true},
        {"shell_tests 2026-01-12 10-00-00.txt", 0, true},   {"shell_tests.txt", 30, false},
        {"other 2026-01-01 10-00-00.txt", 11, true},        {"qxrtc.log", 40, true},
        {"shell_tests 2026-01-01 10-00-00.log", 40, true},  {"Shell_tests 2026-01-01 10-00-00.txt", 40, true},
    };
    for (const Case& c : cases) {
        QFile file(LogFolder() + c.name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.name;
        file.write("x");
        file.flush();
        ASSERT_TRUE(file.setFileTime(now.addDays(-c.ageDays), QFileDevice::FileModificationTime)) << c.name;
    }
    ASSERT_TRUE(QDir().mkpath(LogFolder() + "shell_tests old.txt"));

    PurgeOldLogs(10, now);

    for (const Case& c : cases) EXPECT_EQ(QFileInfo::exists(LogFolder() + c.name), c.kept) << c.name;
    EXPECT_TRUE(QFileInfo(LogFolder() + "shell_tests old.txt").isDir());
}

TEST_F(LogFilesTest, LinesFromManyThreadsStayWhole) {
    const QString path = m_home.path() + "/threads.txt";
    LogStream stream;
    Install(stream, path);
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 400;
    const std::string padding(300, '.');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &padding] {
            for (int i = 0; i < kLinesEach; ++i)
                blog(LOG_INFO, "QXINFO:thread=%d line=%d %s|", t, i, padding.c_str());
        });
    }
    for (auto& thread : threads) thread.join();

    const QStringList lines = ReadLines(path);
    ASSERT_EQ(lines.size(), kThreads * kLinesEach);
    const QRegularExpression message(QStringLiteral(R"(^QXINFO:thread=(\d) line=(\d+) \.{300}\|$)"));
    std::vector<int> next(kThreads, 0);
    for (const QString& line : lines) {
        const auto outer = kLine.match(line);
        ASSERT_TRUE(outer.hasMatch()) << line.toStdString();
        const auto inner = message.match(outer.captured(2));
        ASSERT_TRUE(inner.hasMatch()) << line.toStdString();
        const int thread = inner.captured(1).toInt();
        EXPECT_EQ(inner.captured(2).toInt(), next[thread]++) << "lines of one thread keep their order";
    }
}

}  // namespace
