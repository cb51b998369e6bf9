// The adapter over the real libqxrtc-audio-win (no network needed): an Init/UnInit cycle gives and
// releases the process's engine and leaves no thread of it running.
#include <gtest/gtest.h>
#include <util/base.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qxrtc_adapter_fixture.h"
#include "wrapper/shell/context_parameter.h"

namespace {

// Names of this process's threads, sorted.
std::vector<std::string> ThreadNames() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(QxrtcRealEngineTest, InitAndUnInitCycleLeavesNoThread) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    setenv("XDG_DATA_HOME", dir.path().toUtf8().constData(), 1);
    setenv("QXRTC_AUDIO", "file", 1);
    unsetenv("QXRTC_AUDIO_INPUT");
    unsetenv("QXRTC_AUDIO_OUTPUT");
    ContextParameter::Instance().Replace(ContextParameter());
    AdapterLogCapture log;
    // ThreadSanitizer starts a helper thread of its own with the process's first other thread.
    std::thread([] {}).join();
    const auto threadsBefore = ThreadNames();
    {
        QxrtcWrapperImpl adapter;
        SignalRecorder recorder(&adapter);
        adapter.SetLineConfig({{"manufacturer", "qxrtc"}, {"qxrtc", QVariantMap{{"appId", "app-1"}}}});
        for (int cycle = 0; cycle < 2; ++cycle) {
            adapter.Init();
            adapter.EnableNs(true);
            adapter.UnInit();
        }
        QCoreApplication::processEvents();
        auto inited = recorder.Named("SigInited");
        ASSERT_EQ(inited.size(), 2u);
        for (const auto& s : inited) {
            EXPECT_EQ(s.args, QVariantList{true});
        }
        EXPECT_EQ(recorder.Named("SigUnInited").size(), 2u);
        EXPECT_EQ(log.Count(LOG_INFO, "QXINFO:QxrtcWrapperImpl Init version: 1.1.1"), 2);
        // The engine took the call initialised, whatever it made of it.
        EXPECT_EQ(log.CountContaining("QXINFO:qxrtcWrapperImpl EnableNs setParameters ret: "), 2);
        EXPECT_EQ(log.CountContaining("setParameters ret: -19"), 0);
        EXPECT_EQ(log.Count(LOG_INFO, "QXINFO:QxrtcWrapperImpl UnInit cleanup qxrtcEngine"), 2);
    }
    // The engine's threads end with its release; give the kernel's thread list a moment to catch up.
    EXPECT_TRUE(WaitUntil([&] { return ThreadNames() == threadsBefore; }))
        << "threads now: " << ::testing::PrintToString(ThreadNames())
        << ", before: " << ::testing::PrintToString(threadsBefore);
    unsetenv("QXRTC_AUDIO");
    unsetenv("XDG_DATA_HOME");
}
