// The scripted gateway stand-in for one test. Test thread only.
#include "fake_janus_process.h"

#include <json/json.h>

#include <sstream>

#include "wait.h"

namespace qxrtc::test {

// Starts a Python gateway script as a child process that records what it receives, one JSON
// message per line, in a temporary folder. Commands go to the process as text, while messages(),
// count() and waitFor() reread the record file, so they see everything since the start.
FakeJanusProcess::FakeJanusProcess(const std::vector<std::string>& options)
    : m_dir(makeTempDir()), m_recordPath(m_dir + "/received.jsonl") {
    std::vector<std::string> args = {"--record", m_recordPath, "--lifetime", "120"};
    args.insert(args.end(), options.begin(), options.end());
    m_process = std::make_unique<ToolProcess>("tests/sdk/engine/fake_janus.py", args);
}

FakeJanusProcess::~FakeJanusProcess() {
    // The process writes into this folder, so it has to end before the folder is removed.
    m_process.reset();
    removeTree(m_dir);
}

bool FakeJanusProcess::sendBroken(const std::string& command) {
    // Taken before sending, so the reply to an earlier identical command is not accepted for this
    // one.
    const size_t before = m_process->lineCount();
    m_process->send(command);
    return m_process->waitForLine(command + "_sent", std::chrono::seconds(30), before).has_value();
}

std::vector<Json::Value> FakeJanusProcess::messages() const {
    std::vector<Json::Value> result;
    std::istringstream in(readWholeFile(m_recordPath));
    Json::CharReaderBuilder builder;
    std::string line;
    while (std::getline(in, line)) {
        Json::Value message;
        std::string errors;
        std::istringstream text(line);
        // Skips a line that does not parse, such as one still being written; the next call reads
        // it again.
        if (Json::parseFromStream(builder, text, &message, &errors)) {
            result.push_back(message);
        }
    }
    return result;
}

size_t FakeJanusProcess::count(const std::function<bool(const Json::Value&)>& match) const {
    size_t n = 0;
    for (const Json::Value& message : messages()) {
        n += match(message) ? 1 : 0;
    }
    return n;
}

bool FakeJanusProcess::waitFor(const std::function<bool(const Json::Value&)>& match, size_t times,
                               std::chrono::milliseconds limit) const {
    // Earlier matches count too: waiting for a second session needs times = 2.
    return tandrel::test::waitUntil([&] { return count(match) >= times; }, limit);
}

bool isSessionCreate(const Json::Value& message) { return message["janus"] == "create"; }

bool isPushStart(const Json::Value& message, const std::string& url) {
    const Json::Value& body = message["body"];
    return message["janus"] == "message" && body["request"] == "configure" && body["push_stream"] == true &&
           body["ps_url"] == url;
}

bool isPushStop(const Json::Value& message) {
    const Json::Value& body = message["body"];
    // A missing push_stream is null, which JsonCpp does not treat as equal to false, so other
    // configure requests do not match.
    return message["janus"] == "message" && body["request"] == "configure" && body["push_stream"] == false;
}

}  // namespace qxrtc::test
