// Temporary folders of the tests.
#include "temp_dir.h"

#include <cstdlib>
#include <iostream>
#include <system_error>

namespace tandrel::test {

// Creates a uniquely named folder under the system's temporary directory, which the TempDir
// holding its path removes when it ends. A failed creation gives an empty path, for which the
// destructor does nothing.
std::filesystem::path makeTempDir(const std::string& prefix) {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) {
        base = "/tmp";
    }
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X in place, so `pattern` then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        return {};
    }
    return pattern;
}

TempDir::~TempDir() {
    if (m_path.empty()) {
        return;
    }
    if (std::getenv("TANDREL_KEEP_TEST_FILES") != nullptr) {
        std::cerr << "test files kept in " << m_path.string() << "\n";
        return;
    }
    // With an error_code remove_all reports a failure there instead of throwing a filesystem error
    // out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

}  // namespace tandrel::test
