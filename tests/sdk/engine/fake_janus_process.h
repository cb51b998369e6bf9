// tests/sdk/engine/fake_janus.py run for one test on 127.0.0.1 on a free port: what it received, as
// JSON, and the commands that make it kick or drop its connections. Test thread only.
#pragma once

#include <json/value.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tool_process.h"

namespace qxrtc::test {

class FakeJanusProcess {
public:
    // `options` are the stand-in's own flags ("--confirm-id", "4242", "--mismatch-room", ...).
    explicit FakeJanusProcess(const std::vector<std::string>& options = {});
    ~FakeJanusProcess();
    FakeJanusProcess(const FakeJanusProcess&) = delete;
    FakeJanusProcess& operator=(const FakeJanusProcess&) = delete;

    bool running() const { return m_process && m_process->running(); }
    int port() const { return m_process->ports().at(0); }

    void kick() { m_process->send("kick"); }
    void drop() { m_process->send("drop"); }
    // Sends every connection the stand-in's run of broken input ("hostile") or its one 10 MiB event
    // ("huge"); true once all of it has been written.
    bool sendBroken(const std::string& command);

    // Every message received so far, in order.
    std::vector<Json::Value> messages() const;
    // Messages matching `match`.
    size_t count(const std::function<bool(const Json::Value&)>& match) const;
    // Waits until `count(match)` reaches `times`.
    bool waitFor(const std::function<bool(const Json::Value&)>& match, size_t times = 1,
                 std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

private:
    std::string m_dir;
    std::string m_recordPath;
    std::unique_ptr<ToolProcess> m_process;
};

// Matchers for the requests the engine's client sends.
bool isSessionCreate(const Json::Value& message);
bool isPushStart(const Json::Value& message, const std::string& url);
bool isPushStop(const Json::Value& message);

}  // namespace qxrtc::test
