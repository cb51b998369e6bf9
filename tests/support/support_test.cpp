// The helpers' own promises: a child a test starts ends when the test process does, however it ends,
// and temporary folders live under TMPDIR and go with their owner.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "child_process.h"
#include "temp_dir.h"
#include "wait.h"

namespace {

// Running or sleeping, as /proc says; a zombie or a missing entry has ended.
bool alive(pid_t pid) {
    // alive() reads a process's state from /proc. The parameterised test runs a probe that prints
    // a process id, lets the probe exit and waits until alive() is false for that id. The folder
    // test points TMPDIR at a folder of its own, then checks where a second TempDir is made and
    // that it is gone after its scope.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself hold ')', so the last one counts: in
    // "42 (a) b) S 1" the state S is two characters after it. A missing entry leaves the text
    // empty and gives false.
    const size_t end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] != 'Z' && text[end + 2] != 'X';
}

class TiedChildTest : public testing::TestWithParam<const char*> {};

TEST_P(TiedChildTest, EndsWhenTheProcessThatStartedItEnds) {
    tandrel::test::ChildProcess probe({TANDREL_TIE_PROBE, GetParam()});
    const std::optional<std::string> line = probe.readLine();
    ASSERT_TRUE(line);
    const pid_t sleeper = std::stoi(*line);
    ASSERT_GT(sleeper, 0);
    // The probe must be gone first, since its end is what should take the sleeper down.
    ASSERT_EQ(probe.waitExit(std::chrono::seconds(10)), 0);
    const bool ended = tandrel::test::waitUntil([&] { return !alive(sleeper); });
    // A sleeper that outlived the probe is killed here, so a failed test does not leave it
    // running.
    if (!ended) {
        ::kill(sleeper, SIGKILL);
    }
    EXPECT_TRUE(ended) << "the child outlived the process that started it";
}

INSTANTIATE_TEST_SUITE_P(Starters, TiedChildTest, testing::Values("child_process", "qprocess"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

TEST(TempDirTest, LivesUnderTmpdirAndGoesWithItsOwner) {
    const tandrel::test::TempDir base("support-base");
    ASSERT_TRUE(base.valid());
    const char* previous = std::getenv("TMPDIR");
    // Copied because the setenv below may invalidate the pointer getenv returned.
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv("TMPDIR", base.path().c_str(), 1);
    std::filesystem::path made;
    {
        const tandrel::test::TempDir dir("support");
        ASSERT_TRUE(dir.valid());
        made = dir.path();
        EXPECT_EQ(made.parent_path(), base.path());
        EXPECT_EQ(made.filename().string().rfind("support-", 0), 0u);
        std::ofstream(dir.file("inside.txt")) << "kept until the folder goes";
    }
    // Restored before the last check; a variable that was unset is removed again, not left empty.
    if (previous != nullptr) {
        ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    EXPECT_FALSE(std::filesystem::exists(made));
}

}  // namespace
