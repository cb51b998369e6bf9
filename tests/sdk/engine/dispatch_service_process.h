// tools/services/dispatch_service.py run for one test, on 127.0.0.1 on free ports, with its answers
// and record files in a private temporary folder. Test thread only.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tool_process.h"

namespace qxrtc::test {

// One recorded request: the port it came to and its target ("/?uid=...").
struct RecordedQuery {
    int port = 0;
    std::string target;
};

class DispatchServiceProcess {
public:
    // Listens on `portCount` ports and answers with `answersJson` (the format the service documents).
    explicit DispatchServiceProcess(const std::string& answersJson, int portCount = 1);
    ~DispatchServiceProcess();
    DispatchServiceProcess(const DispatchServiceProcess&) = delete;
    DispatchServiceProcess& operator=(const DispatchServiceProcess&) = delete;

    bool running() const { return m_process && m_process->running(); }
    int port(int index = 0) const { return m_process->ports().at(static_cast<size_t>(index)); }
    std::string url(int index = 0) const { return "http://127.0.0.1:" + std::to_string(port(index)); }

    // Replaces the answers; the service reads them again for every request.
    void setAnswers(const std::string& answersJson);
    std::vector<RecordedQuery> queries() const;
    // Waits until at least `count` requests were recorded.
    bool waitForQueries(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

private:
    std::string m_dir;
    std::string m_answersPath;
    std::string m_recordPath;
    std::unique_ptr<ToolProcess> m_process;
};

}  // namespace qxrtc::test
