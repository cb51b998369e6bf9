// The dispatch GET against the stand-in service: whole bodies, error statuses, stalls and refusals.
#include "sdk/engine/dispatch_client.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "dispatch_service_process.h"
#include "loopback_port.h"

namespace qxrtc {
namespace {

using test::DispatchServiceProcess;
using Status = DispatchResponse::Status;

// Runs DispatchClient::get against a local HTTP service process and compares the returned status
// and body with what that service was told to answer. Each table case starts its own service,
// makes one request and then reads back the target the service recorded. Two further tests cover
// an answer that comes too late and a port with no listener. The suite sets up libcurl's global
// state once before its first test and cleans it up after the last, since every test makes a
// transfer.
class DispatchClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_ALL); }
    static void TearDownTestSuite() { curl_global_cleanup(); }
};

struct ClientCase {
    const char* label;
    std::string answers;
    Status status;
    std::string body;
};

// An answers file whose one answer is a body of that many bytes, sent in that many blocks.
std::string answerOfSize(size_t bytes, int chunks) {
    // The body is put into the JSON without escaping, which works because it holds nothing but
    // 'x'. For example, 3 bytes in 2 blocks give {"responses":[{"body":"xxx","chunks":2}]}.
    return R"({"responses":[{"body":")" + std::string(bytes, 'x') + R"(","chunks":)" + std::to_string(chunks) +
           "}]}";
}

TEST_F(DispatchClientTest, CollectsEveryAnswer) {
    constexpr size_t kLimit = 64 * 1024;
    // The limit is inclusive: 65536 bytes pass and 65537 fail. A status of 500 still counts as
    // kOk, because the status tells whether the transfer worked and not what the server thought of
    // the request.
    const ClientCase cases[] = {
        {"body at the limit", answerOfSize(kLimit, 1), Status::kOk, std::string(kLimit, 'x')},
        {"body past the limit", answerOfSize(kLimit + 1, 1), Status::kTransferFailed, ""},
        {"body past the limit in blocks", answerOfSize(4 * kLimit, 8), Status::kTransferFailed, ""},
        {"plain body", R"({"responses":[{"body":"{\"a\":1}"}]})", Status::kOk, "{\"a\":1}"},
        {"body in five blocks",
         R"({"responses":[{"body":"{\"stunServerIp\":\"t\",\"x\":\"0123456789\"}","chunks":5}]})",
         Status::kOk, "{\"stunServerIp\":\"t\",\"x\":\"0123456789\"}"},
        {"error status with a body", R"({"responses":[{"status":500,"body":"{\"b\":2}"}]})", Status::kOk,
         "{\"b\":2}"},
        {"closed without an answer", R"({"responses":[{"close":true}]})", Status::kTransferFailed, ""},
    };
    for (const ClientCase& c : cases) {
        DispatchServiceProcess service(c.answers);
        ASSERT_TRUE(service.running()) << c.label;
        const DispatchResponse response = DispatchClient::get(service.url() + "/?uid=1");
        EXPECT_EQ(response.status, c.status) << c.label;
        // The body is compared for kOk alone, so the empty strings in the failing cases are
        // placeholders.
        if (c.status == Status::kOk) {
            EXPECT_EQ(response.body, c.body) << c.label;
        }
        // Exactly one record also shows that a failed transfer is not repeated, and the assertion
        // guards the index below.
        ASSERT_EQ(service.queries().size(), 1u) << c.label;
        EXPECT_EQ(service.queries()[0].target, "/?uid=1") << c.label;
    }
}

TEST_F(DispatchClientTest, AStallPastThreeSecondsFailsInAboutThreeSeconds) {
    DispatchServiceProcess service(R"({"responses":[{"delay":5,"body":"{}"}]})");
    ASSERT_TRUE(service.running());
    const auto start = std::chrono::steady_clock::now();
    const DispatchResponse response = DispatchClient::get(service.url() + "/?uid=1");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(response.status, Status::kTransferFailed);
    EXPECT_GE(elapsed, std::chrono::milliseconds(2900));
    // The upper bound stays under the service's delay of 5 seconds, so a client that waited for
    // the answer would fail here.
    EXPECT_LT(elapsed, std::chrono::milliseconds(4500));
}

TEST_F(DispatchClientTest, NothingListeningFails) {
    const DispatchResponse response =
        DispatchClient::get("http://127.0.0.1:" + std::to_string(tandrel::test::unusedLoopbackPort()) + "/?uid=1");
    EXPECT_EQ(response.status, Status::kTransferFailed);
}

}  // namespace
}  // namespace qxrtc
