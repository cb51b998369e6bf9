// FakeGateway starts the scripted gateway stand-in (fake_gateway.py) on 127.0.0.1 with a free port,
// reads what it reports on a reader thread and sends it commands. The process is stopped, bounded in
// time, when the object is destroyed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "child_process.h"

namespace qxrtc::test {

class FakeGateway {
public:
    FakeGateway();
    ~FakeGateway();
    FakeGateway(const FakeGateway&) = delete;
    FakeGateway& operator=(const FakeGateway&) = delete;

    int port() const { return m_port; }

    // Waits until `count` clients have connected in all; the subprotocol of the last one.
    std::optional<std::string> waitConnected(int count = 1,
                                             std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits until `count` connections have ended in all.
    bool waitClosed(int count = 1, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // The next whole message the client sent, oldest first.
    std::optional<std::string> nextMessage(std::chrono::milliseconds limit = std::chrono::seconds(10));

    void send(const std::string& text);
    void sendFragments(const std::string& text, int fragmentSize);
    void close();
    void drop();

private:
    void readEvents();

    tandrel::test::ChildProcess m_process;
    int m_port = 0;
    std::thread m_reader;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_messages;
    int m_connectedCount = 0;
    int m_closedCount = 0;
    std::string m_subprotocol;
    bool m_ended = false;
};

}  // namespace qxrtc::test
