// The platform system layer: app-data folders from XDG, process names, text conversion, the clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/system/app_data.h"
#include "platform/system/executable_path.h"
#include "platform/system/monotonic_clock.h"
#include "platform/system/os_version.h"
#include "platform/system/text_conversion.h"
#include "tool_process.h"

namespace {

// Sets an environment variable for one scope (the test runs on one thread here).
class ScopedEnv {
public:
    // Copies the old value before changing it, because setenv or unsetenv may invalidate the
    // pointer that getenv returned. A null value unsets the variable for the scope.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
            m_had = true;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Puts the old value back, or unsets the variable again if it did not exist before.
    ~ScopedEnv() {
        if (m_had) {
            ::setenv(m_name.c_str(), m_old.c_str(), 1);
        } else {
            ::unsetenv(m_name.c_str());
        }
    }

private:
    std::string m_name;
    std::string m_old;
    // Kept apart from m_old because a variable that was set to an empty string must be told from
    // one that was not set.
    bool m_had = false;
};

TEST(PlatformSystem, AppDataFoldersFollowXdg) {
    struct Case {
        const char* xdgData;
        const char* xdgConfig;
        const char* home;
        std::optional<std::string> local;
        std::optional<std::string> roaming;
    };
    // A relative path and an empty value count as not set, so the third row gives the same folders
    // as the second. Without HOME there is no fallback: in the last row only the folder with its
    // own variable is found.
    const Case cases[] = {
        {"/x/data", "/x/config", "/h", "/x/data", "/x/config"},
        {nullptr, nullptr, "/h", "/h/.local/share", "/h/.config"},
        {"relative/ignored", "", "/h", "/h/.local/share", "/h/.config"},
        {nullptr, nullptr, nullptr, std::nullopt, std::nullopt},
        {"/x/data", nullptr, nullptr, "/x/data", std::nullopt},
    };
    for (const Case& c : cases) {
        // The three guards end with each iteration, so every row starts from the original
        // environment.
        ScopedEnv data("XDG_DATA_HOME", c.xdgData);
        ScopedEnv config("XDG_CONFIG_HOME", c.xdgConfig);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(platform::localAppDataDir(), c.local);
        EXPECT_EQ(platform::roamingAppDataDir(), c.roaming);
    }
}

TEST(PlatformSystem, ProcessNameIsTheFileNameWithoutItsExtension) {
    // Only the last extension goes, so "tool.tar.gz" gives "tool.tar", and a leading dot does not
    // begin an extension. A path without a slash, or one that ends in a slash, gives no name.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"/opt/apps/tandrel32", "tandrel32"}, {"/opt/apps/tandrel32.exe", "tandrel32"},
        {"/opt/a.b/tool.tar.gz", "tool.tar"}, {"/opt/apps/.hidden", ".hidden"},
        {"tandrel32", std::nullopt},          {"/opt/apps/", std::nullopt},
    };
    for (const auto& [path, name] : cases) {
        EXPECT_EQ(platform::processNameOf(path), name) << path;
    }
}

TEST(PlatformSystem, ExecutablePathIsThisTestProgram) {
    const std::optional<std::string> path = platform::executablePath();
    ASSERT_TRUE(path.has_value());
    // Compares with the full file name, so this holds only while the test program is built without
    // an extension.
    EXPECT_EQ(platform::processNameOf(*path), std::filesystem::path(*path).filename().string());
    EXPECT_TRUE(std::filesystem::exists(*path));
}

TEST(PlatformSystem, EnsureDirectoryCreatesMissingFolders) {
    const std::string dir = qxrtc::test::makeTempDir();
    EXPECT_TRUE(platform::ensureDirectory(dir + "/a/b/c"));
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/a/b/c"));
    // A folder that already exists counts as success, while a plain file at the path does not.
    EXPECT_TRUE(platform::ensureDirectory(dir + "/a/b/c"));
    { std::ofstream(dir + "/file") << "x"; }
    EXPECT_FALSE(platform::ensureDirectory(dir + "/file"));
    qxrtc::test::removeTree(dir);
}

TEST(PlatformSystem, OsLabelOfANonWindowsHost) { EXPECT_EQ(platform::osVersionLabel(), "Unknow"); }

TEST(PlatformSystem, TextConversionRoundTrips) {
    // The last row lies above U+FFFF: four bytes in UTF-8 and the surrogate pair D83C DFA4 in
    // UTF-16, so both directions must handle pairs.
    const std::pair<std::string, std::u16string> cases[] = {
        {"", u""},
        {"plain", u"plain"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"\xE6\x97\xA5\xE5\xBF\x97", u"\u65E5\u5FD7"},
        {"\xF0\x9F\x8E\xA4", u"\U0001F3A4"},
    };
    for (const auto& [utf8, utf16] : cases) {
        EXPECT_EQ(platform::utf8ToUtf16(utf8), utf16);
        EXPECT_EQ(platform::utf16ToUtf8(utf16), utf8);
    }
}

TEST(PlatformSystem, InvalidTextBecomesReplacementCharacters) {
    // The literal is split because a hex escape takes in all hex digits that follow, and "b" would
    // become part of it.
    EXPECT_EQ(platform::utf8ToUtf16("a\xFF"
                                    "b"),
              u"a\uFFFDb");
    // Each byte of the overlong form gives its own replacement character, and so does each byte of
    // the cut-off three-byte sequence below.
    EXPECT_EQ(platform::utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");
    EXPECT_EQ(platform::utf8ToUtf16("\xE6\x97"), u"\uFFFD\uFFFD");
    EXPECT_EQ(platform::utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
}

TEST(PlatformSystem, MonotonicClockNeverGoesBack) {
    int64_t last = platform::monotonicNanoseconds();
    for (int i = 0; i < 1000; ++i) {
        const int64_t now = platform::monotonicNanoseconds();
        // Equal readings are allowed, since two calls can fall within one tick of the clock.
        EXPECT_GE(now, last);
        last = now;
    }
}

}  // namespace
