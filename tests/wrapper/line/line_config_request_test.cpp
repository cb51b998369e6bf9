// LineConfigRequest on its own against the stand-in service: its connect and total time-outs, and
// that one deadline covers an attempt's redirects. Short time-outs keep the runs brief; the bounds
// on the elapsed time only tell which time-out ended an attempt and leave ample room for load.
#include "wrapper/line/line_config_request.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "line_config_service_process.h"
#include "named_case.h"

namespace {

using ::PrintTo;
using namespace std::chrono_literals;

constexpr int kTimedOut = 28;  // CURLE_OPERATION_TIMEDOUT

struct TimeoutCase {
    const char* name;
    QStringList options;
    LineConfigTimeouts timeouts;
    int requests;       // requests the service recorded
    qint64 atLeastMs;   // three attempts cannot end sooner
    qint64 lessThanMs;  // three attempts ended by the other time-out (or none) would take this long
};

class LineConfigRequestTimeoutTest : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(LineConfigRequestTimeoutTest, EachAttemptEndsAtItsTimeOut) {
    for (const char* name : {"http_proxy", "all_proxy", "HTTP_PROXY", "ALL_PROXY"}) unsetenv(name);
    LineConfigServiceProcess service(QStringLiteral(R"({"code":0,"data":{}})"), GetParam().options);
    ASSERT_TRUE(service.Started());

    QElapsedTimer elapsed;
    elapsed.start();
    const LineConfigRequest::Result result = LineConfigRequest(service.Url(), GetParam().timeouts).Perform();
    const qint64 ms = elapsed.elapsed();

    EXPECT_EQ(result.performCode, kTimedOut);
    EXPECT_EQ(service.Requests().size(), GetParam().requests);
    EXPECT_GE(ms, GetParam().atLeastMs);
    EXPECT_LT(ms, GetParam().lessThanMs);
}

INSTANTIATE_TEST_SUITE_P(
    TimeOuts, LineConfigRequestTimeoutTest,
    ::testing::Values(
        // The SYN is never answered: the connect time-out (1 s), not the total one (4 s), ends it.
        TimeoutCase{"connect", {QStringLiteral("--stall-accept")}, {1000ms, 4000ms}, 0, 3000, 12000},
        // Connected, but the answer takes 30 s: the total time-out (2 s) ends each attempt.
        TimeoutCase{
            "total", {QStringLiteral("--delay"), QStringLiteral("30")}, {1000ms, 2000ms}, 3, 6000, 30000},
        // Every answer is a redirect after 1.5 s: the second hop runs out of the attempt's 2 s.
        TimeoutCase{"total_over_redirects",
                    {QStringLiteral("--mode"), QStringLiteral("redirect"), QStringLiteral("--delay"),
                     QStringLiteral("1.5")},
                    {1000ms, 2000ms},
                    6,
                    6000,
                    27000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
