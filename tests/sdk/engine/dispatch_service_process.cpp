// The dispatch service stand-in for one test. Test thread only.
#include "dispatch_service_process.h"

#include <cstdlib>
#include <sstream>

#include "wait.h"

namespace qxrtc::test {

// Ties one service process to a private folder that holds its answers and record files. The
// constructor writes the answers before it starts the process, and the destructor ends the process
// before it removes the folder. While the process runs, setAnswers replaces the first file and
// queries parses the second afresh.
DispatchServiceProcess::DispatchServiceProcess(const std::string& answersJson, int portCount)
    : m_dir(makeTempDir()), m_answersPath(m_dir + "/answers.json"), m_recordPath(m_dir + "/queries.txt") {
    setAnswers(answersJson);
    std::vector<std::string> args = {"--answers",  m_answersPath, "--record",
                                     m_recordPath, "--lifetime",  "120"};
    for (int i = 0; i < portCount; ++i) {
        // Port 0 lets the system pick a free port, so the real numbers are known only once the
        // process runs.
        args.push_back("--port");
        args.push_back("0");
    }
    m_process = std::make_unique<ToolProcess>("tools/services/dispatch_service.py", args);
}

DispatchServiceProcess::~DispatchServiceProcess() {
    m_process.reset();
    removeTree(m_dir);
}

void DispatchServiceProcess::setAnswers(const std::string& answersJson) {
    replaceFile(m_answersPath, answersJson);
}

std::vector<RecordedQuery> DispatchServiceProcess::queries() const {
    std::vector<RecordedQuery> result;
    std::istringstream in(readWholeFile(m_recordPath));
    std::string line;
    while (std::getline(in, line)) {
        const size_t space = line.find(' ');
        // A line such as "40123 /?uid=1" splits at its first space into port 40123 and the target;
        // a line without a space is skipped.
        if (space != std::string::npos) {
            result.push_back({std::atoi(line.substr(0, space).c_str()), line.substr(space + 1)});
        }
    }
    return result;
}

bool DispatchServiceProcess::waitForQueries(size_t count, std::chrono::milliseconds limit) const {
    return tandrel::test::waitUntil([&] { return queries().size() >= count; }, limit);
}

}  // namespace qxrtc::test
