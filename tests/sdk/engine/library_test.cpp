// libqxrtc-audio-win as an application sees it: one exported symbol, one engine per process.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qxrtc/qxrtc.h"
#include "temp_dir.h"

namespace {

// Looks at the built library from outside and then through its API: one test lists the dynamic
// symbols with nm in a shell, the other takes an engine from creation through initialize and
// release to a fresh one. The helper returns what the command wrote to standard output, or an
// empty string when the pipe cannot be opened; the exit status is dropped.
std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 256> buffer{};
        // fgets stops after 255 characters or a line feed, which it keeps, so longer lines arrive
        // in pieces and are joined again.
        while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
            output += buffer.data();
        }
        ::pclose(pipe);
    }
    return output;
}

TEST(QxrtcLibrary, ExportsOnlyCreateQxRtcEngine) {
    const std::string symbols =
        run("nm -D --defined-only '" + std::string(QXRTC_LIBRARY_FILE) + "' | awk '{print $3}'");
    // Comparing the whole output means that one more exported symbol, or no output from nm, fails
    // the test.
    EXPECT_EQ(symbols, "createQxRtcEngine\n");
}

TEST(QxrtcLibrary, OneEnginePerProcessUntilRelease) {
    const tandrel::test::TempDir data("qxrtc-library");
    ASSERT_TRUE(data.valid());
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    qxrtc::IRtcEngine* first = createQxRtcEngine();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(createQxRtcEngine(), first);
    EXPECT_STREQ(first->getVersion(), "1.1.1");
    EXPECT_EQ(first->joinChannel("1001", 42), qxrtc::kResultNotInitialized);
    // A release before initialize is refused and leaves the engine usable: the same pointer is
    // initialized below.
    EXPECT_EQ(first->release(), qxrtc::kResultNotInitialized);

    ::setenv("QXRTC_AUDIO", "file", 1);
    qxrtc::IRtcEngineEventHandler handler;
    qxrtc::EngineContext context{&handler, "app"};
    ASSERT_EQ(first->initialize(context), qxrtc::kResultOk);
    EXPECT_EQ(createQxRtcEngine(), first);
    EXPECT_EQ(first->release(), qxrtc::kResultOk);

    qxrtc::IRtcEngine* fresh = createQxRtcEngine();
    ASSERT_NE(fresh, nullptr);
    // The refused join shows that the initialized state of the released engine did not carry over
    // to the new one.
    EXPECT_EQ(fresh->joinChannel("1001", 42), qxrtc::kResultNotInitialized);
    EXPECT_STREQ(fresh->getVersion(), "1.1.1");
    EXPECT_EQ(createQxRtcEngine(), fresh);
}

}  // namespace
