// QuexonWebsocket against the scripted gateway stand-in: handshake and subprotocol, ordering of
// queued messages, long messages sent whole, fragmented and long received messages delivered whole,
// the limit on a received message, and how each end of a connection is reported.
#include "sdk/signal/quexon_websocket.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_gateway.h"
#include "sdk_log_capture.h"

namespace qxrtc {
namespace {

using namespace std::chrono_literals;

// Drives a QuexonWebsocket against a gateway on the loopback address and checks what reaches the
// handler, the gateway and the log. Callbacks arrive on a service thread, so the handler keeps
// counts, texts and thread ids under one mutex and wakes the test thread, which waits up to ten
// seconds for a condition. The fixture hooks this handler to the shared instance before each test.
// Log lines are looked up by their text, so rewording one in the transport means changing it here
// too.
class RecordingHandler : public IWebsocketHandler {
private:
    // The change runs under the lock and the notify comes after it is released, so a woken waiter
    // does not run straight into a held mutex.
    template <typename F>
    void record(F change) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            change();
        }
        m_changed.notify_all();
    }
    // The condition is also checked before blocking, so an event that came before the call is not
    // missed. It runs with the mutex held, so it must read the fields directly: calling errors()
    // or messages() inside it would lock the same mutex twice.
    template <typename F>
    bool wait(F done) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 10s, done);
    }
    // The result is a copy made while the lock is held, so the caller can use it while more
    // callbacks arrive.
    template <typename F>
    auto locked(F read) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return read();
    }

public:
    void onConnected() override {
        // Count and thread id change in one locked step, so once waitConnected() returns true the
        // id is set as well.
        record([&] {
            ++m_connected;
            m_connectedThread = std::this_thread::get_id();
        });
    }
    void onClosed() override {
        record([&] { ++m_closed; });
    }
    void onMessage(std::string message) override {
        record([&] { m_messages.push_back(std::move(message)); });
    }
    void onError() override {
        record([&] {
            ++m_errors;
            m_errorThread = std::this_thread::get_id();
        });
    }

    bool waitConnected() {
        return wait([&] { return m_connected > 0; });
    }
    // The count is a total since the handler was made, not since the last wait.
    bool waitErrors(int count) {
        return wait([&] { return m_errors >= count; });
    }
    bool waitMessages(std::size_t count) {
        return wait([&] { return m_messages.size() >= count; });
    }

    int errors() {
        return locked([&] { return m_errors; });
    }
    int closed() {
        return locked([&] { return m_closed; });
    }
    std::vector<std::string> messages() {
        return locked([&] { return m_messages; });
    }
    std::thread::id connectedThread() {
        return locked([&] { return m_connectedThread; });
    }
    std::thread::id errorThread() {
        return locked([&] { return m_errorThread; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_connected = 0;
    int m_closed = 0;
    int m_errors = 0;
    std::vector<std::string> m_messages;
    std::thread::id m_connectedThread;
    std::thread::id m_errorThread;
};

// A loopback port on which nothing listens.
int unusedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname then reads back.
    address.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // The socket was bound but never put into listening, so a later connection to this port is
    // refused.
    close(fd);
    return ntohs(address.sin_port);
}

class QuexonWebsocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_ws = QuexonWebsocket::getInstance();
        // The handler is set before any test connects, so the first event already has a receiver.
        m_ws->setHandler(&m_handler);
    }
    // This runs before the fixture's members are destroyed, so the instance is gone before the
    // handler it points to.
    void TearDown() override { QuexonWebsocket::destroyInstance(); }

    void connect() {
        // A result of 0 says only that the attempt was started. Success or failure comes later
        // through the handler.
        ASSERT_EQ(m_ws->doConnection("127.0.0.1", m_gateway.port(), "janus-protocol"), 0);
        ASSERT_TRUE(m_handler.waitConnected());
    }

    // Declared first, so the capture is in place before the gateway and handler are built and
    // outlives both.
    test::SdkLogCapture m_log;
    test::FakeGateway m_gateway;
    RecordingHandler m_handler;
    // Borrowed from getInstance(); destroyInstance() ends its life, so it is not deleted here.
    QuexonWebsocket* m_ws = nullptr;
};

TEST_F(QuexonWebsocketTest, ConnectsWithTheJanusSubprotocolAndReportsOnTheServiceThread) {
    connect();
    EXPECT_EQ(m_gateway.waitConnected(), "janus-protocol");
    EXPECT_NE(m_handler.connectedThread(), std::this_thread::get_id());
    EXPECT_EQ(QuexonWebsocket::getInstance(), m_ws);
}

TEST_F(QuexonWebsocketTest, MessagesQueuedFromOtherThreadsArriveInOrder) {
    connect();
    constexpr int kCount = 50;
    std::thread sender([&] {
        for (int i = 0; i < kCount; ++i) {
            m_ws->sendMessage("message " + std::to_string(i));
        }
    });
    // One thread does all the sends and is joined before the first read, so the expected order is
    // exactly 0 to 49.
    sender.join();
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(m_gateway.nextMessage(), "message " + std::to_string(i));
    }
}

TEST_F(QuexonWebsocketTest, LongMessagesAreSentWhole) {
    connect();
    for (const std::size_t size :
         {std::size_t{4080}, std::size_t{4081}, std::size_t{10'000}, std::size_t{300'000}}) {
        std::string text(size, 'x');
        for (std::size_t i = 0; i < size; i += 97) {
            // A changing letter every 97 bytes makes a lost, repeated or swapped piece visible.
            // Index 0 gets 'a', index 97 'b', and index 2522 (26 * 97) 'a' again.
            text[i] = static_cast<char>('a' + (i / 97) % 26);
        }
        m_ws->sendMessage(text);
        const std::optional<std::string> received = m_gateway.nextMessage();
        ASSERT_TRUE(received.has_value()) << size;
        EXPECT_EQ(*received, text) << size;
    }
}

struct ReceiveCase {
    std::size_t size;
    int fragmentSize;  // 0: one frame
};

TEST_F(QuexonWebsocketTest, ReceivedMessagesAreDeliveredWhole) {
    connect();
    // The pairs are size and fragment size: 20,000 in pieces of 1000 is 20 fragments, 10 in pieces
    // of 1 is ten, and 9000 in pieces of 4096 leaves a short last one of 808.
    const ReceiveCase cases[] = {{100, 0}, {100'000, 0}, {20'000, 1000}, {10, 1}, {9000, 4096}};
    std::size_t expectedCount = 0;
    for (const ReceiveCase& c : cases) {
        std::string text(c.size, 'y');
        // Distinct first and last characters reveal a cut at either end.
        text.front() = '<';
        text.back() = '>';
        if (c.fragmentSize == 0) {
            m_gateway.send(text);
        } else {
            m_gateway.sendFragments(text, c.fragmentSize);
        }
        // The handler keeps messages from earlier cases, so the expected total grows by one per
        // case. A message handed over in pieces would show as a wrong count or a wrong text.
        ++expectedCount;
        ASSERT_TRUE(m_handler.waitMessages(expectedCount)) << c.size;
        const std::vector<std::string> messages = m_handler.messages();
        ASSERT_EQ(messages.size(), expectedCount) << c.size;
        EXPECT_EQ(messages.back(), text) << c.size;
    }
}

struct SizeLimitCase {
    const char* name;
    std::size_t size;
    int fragmentSize;  // 0: one frame
    bool delivered;
};

// GoogleTest calls this to print a parameter; without it a failure would show the raw bytes of the
// struct.
void PrintTo(const SizeLimitCase& c, std::ostream* os) { *os << c.name; }

// The base is already a Test, so only the parameter interface is added; TestWithParam would bring
// in a second Test base.
class MessageSizeLimitTest : public QuexonWebsocketTest,
                             public ::testing::WithParamInterface<SizeLimitCase> {};

// A message above the limit is never delivered and ends the connection the way a failure does.
TEST_P(MessageSizeLimitTest, EndsTheConnectionAboveTheLimit) {
    const SizeLimitCase& c = GetParam();
    connect();
    std::string text(c.size, 'z');
    text.front() = '<';
    text.back() = '>';
    c.fragmentSize == 0 ? m_gateway.send(text) : m_gateway.sendFragments(text, c.fragmentSize);
    // The limit is spelled out as 4 * 1024 * 1024 and does not follow kMaxMessageSize by itself.
    const std::string limitLine =
        "[QuexonWebsocket]: ws_callback: a message above 4194304 bytes ends the connection";
    if (c.delivered) {
        ASSERT_TRUE(m_handler.waitMessages(1));
        EXPECT_EQ(m_handler.messages().front(), text);
        // A round of traffic after the delivery shows that a message of exactly the limit leaves
        // the connection usable.
        m_ws->sendMessage("still open");
        EXPECT_EQ(m_gateway.nextMessage(), "still open");
        EXPECT_EQ(m_handler.errors(), 0);
        EXPECT_EQ(m_log.count(limitLine), 0);
        return;
    }
    ASSERT_TRUE(m_handler.waitErrors(1));
    ASSERT_TRUE(m_gateway.waitClosed());
    EXPECT_TRUE(m_handler.messages().empty());
    EXPECT_EQ(m_log.count(limitLine), 1);
    // The error alone does not show that the connection has been let go. Only after this line is a
    // send sure to be dropped.
    ASSERT_TRUE(m_log.waitFor("[QuexonWebsocket]: ws_callback: LWS_CALLBACK_CLOSED_CLIENT_HTTP"));
    m_ws->sendMessage(R"({"m":"after the limit"})");
    EXPECT_EQ(m_log.count(R"([QuexonWebsocket]: no send message: {"m":"after the limit"})"), 1);
}

// With pieces of 1 << 20 bytes the limit fills exactly four fragments and one more byte needs a
// fifth. Each fragment is far below the limit, so those rows pass only if the size is counted over
// the whole message.
INSTANTIATE_TEST_SUITE_P(
    Table, MessageSizeLimitTest,
    ::testing::Values(SizeLimitCase{"AtTheLimit", QuexonWebsocket::kMaxMessageSize, 0, true},
                      SizeLimitCase{"AtTheLimitInFragments", QuexonWebsocket::kMaxMessageSize, 1 << 20, true},
                      SizeLimitCase{"AboveInOneFrame", QuexonWebsocket::kMaxMessageSize + 1, 0, false},
                      SizeLimitCase{"AboveInFragments", QuexonWebsocket::kMaxMessageSize + 1, 1 << 20,
                                    false},
                      SizeLimitCase{"TenMebibytesInOneFrame", 10 << 20, 0, false}),
    [](const ::testing::TestParamInfo<SizeLimitCase>& info) { return std::string(info.param.name); });

TEST_F(QuexonWebsocketTest, SendBeforeAnyConnectionIsDroppedWithAWarning) {
    m_ws->sendMessage(R"({"m":"too early"})");
    EXPECT_EQ(m_log.count(R"([QuexonWebsocket]: no send message: {"m":"too early"})"), 1);
    connect();
    m_ws->sendMessage("marker");
    // The marker is the first message to arrive, so the early one was not kept back and sent on
    // connecting.
    EXPECT_EQ(m_gateway.nextMessage(), "marker");
}

TEST_F(QuexonWebsocketTest, AnEmptyMessageIsRemovedButNotWritten) {
    connect();
    m_ws->sendMessage("");
    m_ws->sendMessage("after");
    // This fails both if the empty message reaches the gateway and if it stays at the head of the
    // queue and blocks the next one.
    EXPECT_EQ(m_gateway.nextMessage(), "after");
}

class GatewayEndTest : public QuexonWebsocketTest, public ::testing::WithParamInterface<bool> {};

TEST_P(GatewayEndTest, IsReportedAsErrorNeverAsClosed) {
    const bool abrupt = GetParam();
    connect();
    // The parameter picks the kind of end: true drops the connection, false closes it.
    abrupt ? m_gateway.drop() : m_gateway.close();
    ASSERT_TRUE(m_handler.waitErrors(1));
    EXPECT_EQ(m_handler.closed(), 0);
    // The library has let go of the connection: nothing more is queued.
    ASSERT_TRUE(m_log.waitFor("[QuexonWebsocket]: ws_callback: LWS_CALLBACK_CLOSED_CLIENT_HTTP"));
    m_ws->sendMessage(R"({"m":"after the end"})");
    EXPECT_EQ(m_log.count(R"([QuexonWebsocket]: no send message: {"m":"after the end"})"), 1);
}

INSTANTIATE_TEST_SUITE_P(CloseAndDrop, GatewayEndTest, ::testing::Values(false, true));

TEST_F(QuexonWebsocketTest, RefusedConnectionIsReportedFromTheServiceThread) {
    ASSERT_EQ(m_ws->doConnection("127.0.0.1", unusedPort(), "janus-protocol"), 0);
    ASSERT_TRUE(m_handler.waitErrors(1));
    EXPECT_NE(m_handler.errorThread(), std::this_thread::get_id());
    EXPECT_GE(m_log.count("[QuexonWebsocket]: ws_callback: LWS_CALLBACK_CLIENT_CONNECTION_ERROR"), 1);
}

TEST_F(QuexonWebsocketTest, CloseByTheOwnerNeverReachesTheHandler) {
    connect();
    m_ws->sendMessage("last");
    // Waiting for the message at the gateway keeps the close below from racing with a send that is
    // still queued.
    EXPECT_EQ(m_gateway.nextMessage(), "last");
    EXPECT_EQ(m_ws->closeConnection(), 0);
    ASSERT_TRUE(m_gateway.waitClosed());
    EXPECT_EQ(m_handler.errors(), 0);
    // A second close finds nothing to end, yet still returns 0 and raises no error.
    EXPECT_EQ(m_ws->closeConnection(), 0);
    EXPECT_EQ(m_handler.errors(), 0);
    m_ws->sendMessage(R"({"m":"closed"})");
    EXPECT_EQ(m_log.count(R"([QuexonWebsocket]: no send message: {"m":"closed"})"), 1);
}

TEST_F(QuexonWebsocketTest, ReconnectsAfterAClose) {
    connect();
    m_ws->closeConnection();
    ASSERT_EQ(m_ws->doConnection("127.0.0.1", m_gateway.port(), "janus-protocol"), 0);
    // The gateway is asked for its second connection because the handler's waitConnected() would
    // return at once: its count is already 1 from the first.
    ASSERT_TRUE(m_gateway.waitConnected(2).has_value());
    m_ws->sendMessage("second connection");
    EXPECT_EQ(m_gateway.nextMessage(), "second connection");
}

TEST_F(QuexonWebsocketTest, CloseOnAnIdleTransportOnlyLogs) {
    EXPECT_EQ(m_ws->closeConnection(), 0);
    EXPECT_EQ(m_ws->closeConnection(), 0);
    EXPECT_EQ(m_log.count("[QuexonWebsocket]: closeConnection"), 2);
    EXPECT_EQ(m_handler.errors(), 0);
}

}  // namespace
}  // namespace qxrtc
