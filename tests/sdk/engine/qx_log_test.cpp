// The SDK log: level mapping, the filter table, file loggers, and WebRTC lines through QxLogSink.
#include "sdk/engine/qx_log.h"

#include <gtest/gtest.h>
#include <rtc_base/logging.h>
#include <spdlog/spdlog.h>

#include <fstream>
#include <sstream>
#include <string>

#include "sdk/engine/qx_log_sink.h"
#include "tool_process.h"

namespace qxrtc {
namespace {

// Writes log lines into real files in a temporary folder and checks the text that arrives there. A
// test starts a file logger, may set a filter, writes its lines and reads the file back through
// this helper, which first flushes every registered spdlog logger because buffered lines would
// otherwise be missing. spdlog's level and default logger are shared by the whole process, so the
// fixture restores them after each test.
std::string readFile(const std::string& path) {
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class QxLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = test::makeTempDir();
        ASSERT_FALSE(m_dir.empty());
        // Holding the shared pointer keeps the earlier default logger alive until TearDown
        // installs it again.
        m_previous = spdlog::default_logger();
    }
    void TearDown() override {
        spdlog::set_level(spdlog::level::info);
        // The earlier default goes back in before the test's name is dropped, because spdlog
        // clears its default logger when the dropped name belongs to it.
        spdlog::set_default_logger(m_previous);
        spdlog::drop("qxrtc_test");
        flushLogsAndStopFlusher();
        test::removeTree(m_dir);
    }
    std::string m_dir;
    std::shared_ptr<spdlog::logger> m_previous;
};

TEST_F(QxLogTest, WritesTaggedLinesAtTheMappedLevel) {
    const std::string path = m_dir + "/levels.log";
    ASSERT_TRUE(startFileLogger("qxrtc_test", path));
    // 0x080F is 2063, the filter value that lets all five levels through, so a missing line cannot
    // be blamed on the filter.
    ASSERT_TRUE(applyLogFilter(0x080F));
    writeLog(kLogDebug, "T", "line debug");
    writeLog(kLogInfo, "T", "line info");
    writeLog(kLogWarning, "T", "line warning");
    writeLog(kLogError, "T", "line error");
    writeLog(kLogCritical, "T", "line critical");
    // The levels run from 0 for debug to 4 for critical, so 5 and -1 lie just outside the range
    // and must write nothing.
    writeLog(5, "T", "line five");
    writeLog(-1, "T", "line minus");
    const std::string text = readFile(path);
    // The pattern starts at the closing bracket of the preceding field, which leaves that field's
    // content out of the comparison, and ends with the line feed to show that nothing follows the
    // text.
    EXPECT_TRUE(contains(text, "] [qxrtc_test] [debug] [T]: line debug\n"));
    EXPECT_TRUE(contains(text, "] [qxrtc_test] [info] [T]: line info\n"));
    EXPECT_TRUE(contains(text, "] [qxrtc_test] [warning] [T]: line warning\n"));
    EXPECT_TRUE(contains(text, "] [qxrtc_test] [error] [T]: line error\n"));
    EXPECT_TRUE(contains(text, "] [qxrtc_test] [critical] [T]: line critical\n"));
    EXPECT_FALSE(contains(text, "line five"));
    EXPECT_FALSE(contains(text, "line minus"));
}

TEST_F(QxLogTest, TheFilterTableSetsTheLevel) {
    struct FilterCase {
        uint32_t filter;
        bool accepted;
        const char* shown;  // one letter per level debug, info, warning, error, critical: 1 shown
    };
    // A refused filter must leave the level alone, so those rows show "01111", the info level set
    // before each call. For an accepted one such as 14, "00111" means warning and above.
    const FilterCase cases[] = {
        {0, true, "00000"},  {8, true, "00001"},       {12, true, "00011"},
        {14, true, "00111"}, {15, true, "01111"},      {2063, true, "11111"},
        {7, false, "01111"}, {0x0800, false, "01111"}, {0xFFFFFFFF, false, "01111"},
    };
    int round = 0;
    for (const FilterCase& c : cases) {
        const std::string path = m_dir + "/filter" + std::to_string(round++) + ".log";
        ASSERT_TRUE(startFileLogger("qxrtc_test", path));
        // Sets a known level before each row. Without it, the refused filter 7 would run at the
        // debug level left by 2063 and show "11111".
        spdlog::set_level(spdlog::level::info);
        EXPECT_EQ(applyLogFilter(c.filter), c.accepted) << c.filter;
        for (int level = kLogDebug; level <= kLogCritical; ++level) {
            writeLog(level, "F", "level " + std::to_string(level));
        }
        const std::string text = readFile(path);
        for (int level = kLogDebug; level <= kLogCritical; ++level) {
            // The level is also the index into the five-character string: level 3, error, is
            // looked up in the fourth character.
            EXPECT_EQ(contains(text, "[F]: level " + std::to_string(level)), c.shown[level] == '1')
                << "filter " << c.filter << " level " << level;
        }
    }
}

TEST_F(QxLogTest, DebugLinesAreNotWrittenByDefault) {
    const std::string path = m_dir + "/default.log";
    // No filter is applied here, so the level is info, either spdlog's own default or the one
    // TearDown set after an earlier test.
    ASSERT_TRUE(startFileLogger("qxrtc_test", path));
    writeLog(kLogDebug, "D", "hidden");
    writeLog(kLogInfo, "D", "shown");
    const std::string text = readFile(path);
    EXPECT_FALSE(contains(text, "hidden"));
    EXPECT_TRUE(contains(text, "[D]: shown"));
}

TEST_F(QxLogTest, StartingTheSameFileAgainAppends) {
    const std::string path = m_dir + "/append.log";
    ASSERT_TRUE(startFileLogger("qxrtc_test", path));
    writeLog(kLogInfo, "A", "first");
    // The second start reuses both name and path, so it must replace the registered logger without
    // truncating the file.
    ASSERT_TRUE(startFileLogger("qxrtc_test", path));
    writeLog(kLogInfo, "A", "second");
    const std::string text = readFile(path);
    EXPECT_TRUE(contains(text, "[A]: first"));
    EXPECT_TRUE(contains(text, "[A]: second"));
}

TEST_F(QxLogTest, ANonAsciiPathOpensTheFileOfThatName) {
    const std::string path = m_dir + "/journal-\xC3\xA9t\xC3\xA9-\xE6\x97\xA5\xE5\xBF\x97.log";
    ASSERT_TRUE(startFileLogger("qxrtc_test", path));
    writeLog(kLogInfo, "U", "utf8 path");
    EXPECT_TRUE(contains(readFile(path), "[U]: utf8 path"));
}

TEST_F(QxLogTest, AFileThatCannotBeOpenedKeepsThePreviousLogger) {
    { std::ofstream(m_dir + "/plain-file") << "x"; }
    // A folder cannot be made under a plain file.
    const std::string bad = m_dir + "/plain-file/x.log";
    const char* const failingNames[] = {"qxrtc_other", "qxrtc_test"};  // another name, the current one's
    int round = 0;
    for (const char* name : failingNames) {
        const std::string good = m_dir + "/good" + std::to_string(round++) + ".log";
        // Each round starts a working logger on a new file, so text from the first round cannot
        // satisfy the second.
        ASSERT_TRUE(startFileLogger("qxrtc_test", good));
        // When the failing name is the current logger's own, the old logger must survive until the
        // new file has opened.
        EXPECT_FALSE(startFileLogger(name, bad)) << name;
        writeLog(kLogInfo, "K", "still here");
        const std::string text = readFile(good);
        // The failure is reported through the logger that stays in place, so the message lands in
        // the good file.
        EXPECT_TRUE(contains(text, "Fail to open log file: " + bad)) << name;
        EXPECT_TRUE(contains(text, "[qxrtc_test] [info] [K]: still here")) << name;
    }
}

TEST_F(QxLogTest, WebRtcLinesArriveTaggedQxLogSink) {
    const std::string path = m_dir + "/webrtc.log";
    ASSERT_TRUE(startFileLogger("qxrtc_test", path));
    ASSERT_TRUE(applyLogFilter(0x080F));
    QxLogSink sink;
    // The sink is registered from info upwards. The filter would pass debug lines, so it is this
    // registration that keeps the verbose line out.
    rtc::LogMessage::AddLogToStream(&sink, rtc::LS_INFO);
    RTC_LOG(LS_WARNING) << "webrtc warning line";
    RTC_LOG(LS_ERROR) << "webrtc error line";
    RTC_LOG(LS_INFO) << "webrtc info line";
    RTC_LOG(LS_VERBOSE) << "webrtc verbose line";
    // WebRTC keeps the pointer to this local object, so it must be unregistered before the scope
    // ends.
    rtc::LogMessage::RemoveLogToStream(&sink);
    const std::string text = readFile(path);
    EXPECT_TRUE(contains(text, "[warning] [QxLogSink]: ")) << text;
    EXPECT_TRUE(contains(text, "webrtc warning line\n"));
    // WebRTC ends its messages with a line feed and the logger adds one as well, so a doubled one
    // would mean that the sink passed the text on untrimmed.
    EXPECT_FALSE(contains(text, "webrtc warning line\n\n")) << "one line feed per line";
    EXPECT_TRUE(contains(text, "[error] [QxLogSink]: "));
    EXPECT_TRUE(contains(text, "[info] [QxLogSink]: "));
    EXPECT_FALSE(contains(text, "webrtc verbose line"));
}

TEST(QxLogSink, MapsWebRtcSeverities) {
    EXPECT_EQ(QxLogSink::levelOf(rtc::LS_VERBOSE), kLogDebug);
    EXPECT_EQ(QxLogSink::levelOf(rtc::LS_INFO), kLogInfo);
    EXPECT_EQ(QxLogSink::levelOf(rtc::LS_WARNING), kLogWarning);
    EXPECT_EQ(QxLogSink::levelOf(rtc::LS_ERROR), kLogError);
    // LS_NONE is a threshold rather than a message severity, and it maps to debug.
    EXPECT_EQ(QxLogSink::levelOf(rtc::LS_NONE), kLogDebug);
}

}  // namespace
}  // namespace qxrtc
