// FakeGateway: one JSON object per line each way with the Python stand-in.
#include "fake_gateway.h"

#include <json/json.h>

#include <memory>
#include <stdexcept>

namespace qxrtc::test {

namespace {

// Drives a scripted gateway process over its stdin and stdout, one JSON object per line. Commands
// such as send go out as compact JSON, written without indentation because a line break would
// split the command. A reader thread turns the reported events into counters and a message queue
// under one mutex, and the wait methods sleep on a condition variable until these satisfy them or
// the limit passes.
std::string compact(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

std::optional<Json::Value> parseLine(const std::string& line) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    if (!reader->parse(line.data(), line.data() + line.size(), &value, &errors)) {
        return std::nullopt;
    }
    return value;
}

// The stand-in ends by itself once its stdin closes; it gets a short while for that.
tandrel::test::ChildProcess::Options gatewayOptions() {
    tandrel::test::ChildProcess::Options options;
    options.exitGrace = std::chrono::seconds(2);
    options.termGrace = std::chrono::seconds(3);
    return options;
}

}  // namespace

FakeGateway::FakeGateway()
    : m_process({TANDREL_PYTHON, std::string(TANDREL_SOURCE_DIR) + "/tests/sdk/signal/fake_gateway.py"},
                gatewayOptions()) {
    if (const std::optional<std::string> line = m_process.readLine()) {
        if (const std::optional<Json::Value> first = parseLine(*line)) {
            m_port = (*first)["port"].asInt();
        }
    }
    // Zero stands for no line, a line that is not JSON or one without a port, since jsoncpp reads
    // a missing member as 0.
    if (m_port == 0) {
        throw std::runtime_error("the gateway stand-in reported no port");
    }
    // Started last: the mutex, condition variable and queue are declared after the thread member,
    // so a thread begun in the initialiser list could use them before they exist. The
    // constructor's own readLine is done by now, so there is one reader at a time.
    m_reader = std::thread([this] { readEvents(); });
}

FakeGateway::~FakeGateway() {
    // The reader loop ends when nextLine returns nothing, so the process is stopped before the
    // join.
    m_process.stop();
    m_reader.join();
}

void FakeGateway::readEvents() {
    while (const std::optional<std::string> line = m_process.nextLine()) {
        const std::optional<Json::Value> event = parseLine(*line);
        if (!event) {
            continue;
        }
        const std::string kind = (*event)["event"].asString();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (kind == "recv") {
                m_messages.push_back((*event)["text"].asString());
            } else if (kind == "connected") {
                ++m_connectedCount;
                m_subprotocol = (*event)["subprotocol"].asString();
            } else if (kind == "closed") {
                ++m_closedCount;
            }
        }
        m_changed.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
    }
    m_changed.notify_all();
}

std::optional<std::string> FakeGateway::waitConnected(int count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counts run from the start of the process, not from the call, so a second connection is
    // awaited with count 2.
    if (!m_changed.wait_for(lock, limit, [&] { return m_connectedCount >= count; })) {
        return std::nullopt;
    }
    return m_subprotocol;
}

bool FakeGateway::waitClosed(int count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_closedCount >= count; });
}

std::optional<std::string> FakeGateway::nextMessage(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The end of the process's output wakes the waiter early, but messages already queued are
    // still handed out first.
    if (!m_changed.wait_for(lock, limit, [&] { return !m_messages.empty() || m_ended; }) ||
        m_messages.empty()) {
        return std::nullopt;
    }
    std::string message = std::move(m_messages.front());
    m_messages.pop_front();
    return message;
}

void FakeGateway::send(const std::string& text) {
    Json::Value cmd;
    cmd["cmd"] = "send";
    cmd["text"] = text;
    m_process.writeLine(compact(cmd));
}

void FakeGateway::sendFragments(const std::string& text, int fragmentSize) {
    Json::Value cmd;
    cmd["cmd"] = "send_fragments";
    cmd["text"] = text;
    cmd["size"] = fragmentSize;
    m_process.writeLine(compact(cmd));
}

void FakeGateway::close() { m_process.writeLine(R"({"cmd":"close"})"); }

void FakeGateway::drop() { m_process.writeLine(R"({"cmd":"drop"})"); }

}  // namespace qxrtc::test
