// A test's own folder under TMPDIR (/tmp when unset), so that a test run given a TMPDIR of its own
// leaves nothing anywhere else. TempDir removes its folder with everything in it when it goes, unless
// TANDREL_KEEP_TEST_FILES is set, when it keeps it and says where. Test thread only.
#pragma once

#include <filesystem>
#include <string>

namespace tandrel::test {

// A fresh private folder "PREFIX-XXXXXX" under TMPDIR; empty when none could be made.
std::filesystem::path makeTempDir(const std::string& prefix);

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "tandrel-test") : m_path(makeTempDir(prefix)) {}
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool valid() const { return !m_path.empty(); }
    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

}  // namespace tandrel::test
