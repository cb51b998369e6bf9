// The Python tools of the engine tests and shared file helpers. Test thread only.
#include "tool_process.h"

#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qxrtc::test {
namespace {

// Builds the command for a Python tool, starts it as a child process and blocks in the constructor
// until the ready line appears or 30 seconds have passed; the port numbers are later read out of
// that line. The remaining functions are file helpers that share no state with the process.
std::vector<std::string> toolCommand(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> command = {TANDREL_PYTHON, std::string(TANDREL_SOURCE_DIR) + "/" + script};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

tandrel::test::ChildProcess::Options toolOptions() {
    tandrel::test::ChildProcess::Options options;
    options.termGrace = std::chrono::seconds(10);
    return options;
}

}  // namespace

ToolProcess::ToolProcess(const std::string& script, const std::vector<std::string>& args,
                         const std::string& readyText)
    : m_process(toolCommand(script, args), toolOptions()) {
    // On a timeout the optional stays empty and running() returns false. Check that before
    // readyLine(), which dereferences it.
    m_readyLine = m_process.waitForLineContaining(readyText, std::chrono::seconds(30));
}

std::vector<int> ToolProcess::ports() const {
    std::vector<int> result;
    if (!m_readyLine) {
        return result;
    }
    std::istringstream words(*m_readyLine);
    std::string head;
    // Skips the leading word, so "PORTS 5000 5001" gives 5000 and 5001. Reading stops at the first
    // word that is not a number.
    words >> head;
    for (int port = 0; words >> port;) {
        result.push_back(port);
    }
    return result;
}

std::string makeTempDir() { return tandrel::test::makeTempDir("qxrtc-engine").string(); }

void removeTree(const std::string& path) {
    // The error_code overload does not throw on a file system error, so a failed removal goes
    // unnoticed.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void replaceFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    {
        // The inner scope closes the stream, and so flushes it, before the rename puts the file in
        // place.
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
    }
    std::filesystem::rename(temporary, path);
}

}  // namespace qxrtc::test
