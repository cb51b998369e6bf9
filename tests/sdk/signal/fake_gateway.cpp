// FakeGateway: runs the Python stand-in with its stdin and stdout on pipes; one JSON object per line
// each way.
#include "fake_gateway.h"

#include <fcntl.h>
#include <json/json.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

extern char** environ;

namespace qxrtc::test {

namespace {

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

}  // namespace

FakeGateway::FakeGateway() {
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    const std::string script = std::string(TANDREL_SOURCE_DIR) + "/tests/sdk/signal/fake_gateway.py";
    char* argv[] = {const_cast<char*>(TANDREL_PYTHON), const_cast<char*>(script.c_str()), nullptr};
    const int spawned = posix_spawn(&m_pid, TANDREL_PYTHON, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    m_commands = toChild[1];
    m_events = fromChild[0];
    if (spawned != 0) {
        throw std::runtime_error("cannot start the gateway stand-in");
    }
    FILE* events = fdopen(m_events, "r");
    char* line = nullptr;
    size_t capacity = 0;
    if (getline(&line, &capacity, events) > 0) {
        if (const std::optional<Json::Value> first = parseLine(line)) {
            m_port = (*first)["port"].asInt();
        }
    }
    free(line);
    if (m_port == 0) {
        throw std::runtime_error("the gateway stand-in reported no port");
    }
    m_reader = std::thread([this, events] {
        char* text = nullptr;
        size_t size = 0;
        while (getline(&text, &size, events) > 0) {
            const std::optional<Json::Value> event = parseLine(text);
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
        free(text);
        fclose(events);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ended = true;
        }
        m_changed.notify_all();
    });
}

FakeGateway::~FakeGateway() {
    ::close(m_commands);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            break;
        }
        usleep(10'000);
    }
    m_reader.join();
}

std::optional<std::string> FakeGateway::waitConnected(int count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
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
    if (!m_changed.wait_for(lock, limit, [&] { return !m_messages.empty() || m_ended; }) ||
        m_messages.empty()) {
        return std::nullopt;
    }
    std::string message = std::move(m_messages.front());
    m_messages.pop_front();
    return message;
}

void FakeGateway::command(const std::string& json) {
    const std::string line = json + "\n";
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(m_commands, line.data() + written, line.size() - written);
        if (n <= 0) {
            throw std::runtime_error("the gateway stand-in is gone");
        }
        written += static_cast<std::size_t>(n);
    }
}

void FakeGateway::send(const std::string& text) {
    Json::Value cmd;
    cmd["cmd"] = "send";
    cmd["text"] = text;
    command(compact(cmd));
}

void FakeGateway::sendFragments(const std::string& text, int fragmentSize) {
    Json::Value cmd;
    cmd["cmd"] = "send_fragments";
    cmd["text"] = text;
    cmd["size"] = fragmentSize;
    command(compact(cmd));
}

void FakeGateway::close() { command(R"({"cmd":"close"})"); }

void FakeGateway::drop() { command(R"({"cmd":"drop"})"); }

}  // namespace qxrtc::test
