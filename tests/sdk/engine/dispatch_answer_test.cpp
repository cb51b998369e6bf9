// Reading the dispatch answer: member kinds, missing and empty members, ports, the channel id.
#include "sdk/engine/dispatch_answer.h"

#include <gtest/gtest.h>

#include <string>

namespace qxrtc {
namespace {

using Status = DispatchAnswer::Status;

// One answer body and what parsing it should give. For the statuses other than kComplete and
// kIncomplete, the ports and the channel id are only fillers and are not compared.
struct AnswerCase {
    const char* label;
    const char* body;
    Status status;
    int signalPort;
    int stunPort;
    const char* channelId;
};

TEST(DispatchAnswer, ReadsEveryKindOfAnswer) {
    // jsoncpp refuses this depth by throwing.
    const std::string nestedTooDeep(1000, '[');
    // The rows separate failures that look alike. A member that is present but empty makes the
    // answer incomplete, while one that is absent or of the wrong kind, such as an array for a
    // host, counts as missing. An empty port reads as 0 and the other port is still delivered.
    // Ports may be numbers or decimal text; "34x", 8188.5, 70000 and -1 are all bad ports. The
    // channel id is optional, and a numeric one becomes text, 77 giving "77". The body "[1,2]" is
    // valid JSON without the members, so it is a missing member and not kNotJson.
    const AnswerCase cases[] = {
        {"strings",
         R"({"stunServerIp":"t","signalServerIp":"s","stunServerPort":"3478","signalServerPort":"8188"})",
         Status::kComplete, 8188, 3478, ""},
        {"ports as numbers",
         R"({"stunServerIp":"t","signalServerIp":"s","stunServerPort":3478,"signalServerPort":8188})",
         Status::kComplete, 8188, 3478, ""},
        {"channel id",
         R"({"stunServerIp":"t","signalServerIp":"s","stunServerPort":1,"signalServerPort":2,"channelId":"c9"})",
         Status::kComplete, 2, 1, "c9"},
        {"numeric channel id",
         R"({"stunServerIp":"t","signalServerIp":"s","stunServerPort":1,"signalServerPort":2,"channelId":77})",
         Status::kComplete, 2, 1, "77"},
        {"empty channel id",
         R"({"stunServerIp":"t","signalServerIp":"s","stunServerPort":1,"signalServerPort":2,"channelId":""})",
         Status::kComplete, 2, 1, ""},
        {"comments allowed",
         "// "
         "dispatch\n{\"stunServerIp\":\"t\",\"signalServerIp\":\"s\",\"stunServerPort\":1,"
         "\"signalServerPort\":2}",
         Status::kComplete, 2, 1, ""},
        {"empty gateway host",
         R"({"stunServerIp":"t","signalServerIp":"","stunServerPort":1,"signalServerPort":2})",
         Status::kIncomplete, 2, 1, ""},
        {"empty port",
         R"({"stunServerIp":"t","signalServerIp":"s","stunServerPort":"","signalServerPort":2})",
         Status::kIncomplete, 2, 0, ""},
        {"missing stun port", R"({"stunServerIp":"t","signalServerIp":"s","signalServerPort":2})",
         Status::kMissingMember, 0, 0, ""},
        {"member of another kind",
         R"({"stunServerIp":["t"],"signalServerIp":"s","stunServerPort":1,"signalServerPort":2})",
         Status::kMissingMember, 0, 0, ""},
        {"port not decimal",
         R"({"stunServerIp":"t","signalServerIp":"s","stunServerPort":"34x","signalServerPort":2})",
         Status::kBadPort, 0, 0, ""},
        {"port as real number",
         R"({"stunServerIp":"t","signalServerIp":"s","stunServerPort":1,"signalServerPort":8188.5})",
         Status::kBadPort, 0, 0, ""},
        {"port out of range",
         R"({"stunServerIp":"t","signalServerIp":"s","stunServerPort":1,"signalServerPort":70000})",
         Status::kBadPort, 0, 0, ""},
        {"negative port",
         R"({"stunServerIp":"t","signalServerIp":"s","stunServerPort":-1,"signalServerPort":2})",
         Status::kBadPort, 0, 0, ""},
        {"not JSON", "<html>busy</html>", Status::kNotJson, 0, 0, ""},
        {"half a document", R"({"stunServerIp":"t","signalSer)", Status::kNotJson, 0, 0, ""},
        {"empty body", "", Status::kNotJson, 0, 0, ""},
        {"nested too deep", nestedTooDeep.c_str(), Status::kNotJson, 0, 0, ""},
        {"not an object", "[1,2]", Status::kMissingMember, 0, 0, ""},
    };
    for (const AnswerCase& c : cases) {
        // Parsing reports every failure through the status, even for the body on which jsoncpp
        // throws, so the loop needs no exception handling.
        const DispatchAnswer answer = DispatchAnswer::parse(c.body);
        EXPECT_EQ(answer.status, c.status) << c.label;
        // An incomplete answer still carries the members that could be read, so they are compared
        // as for a complete one. In the "empty port" row the gateway port is 2 although the STUN
        // port is 0.
        if (c.status == Status::kComplete || c.status == Status::kIncomplete) {
            EXPECT_EQ(answer.signalPort, c.signalPort) << c.label;
            EXPECT_EQ(answer.stunPort, c.stunPort) << c.label;
            EXPECT_EQ(answer.channelId, c.channelId) << c.label;
        }
    }
}

// A boolean host is converted to text and not treated as a member of another kind, unlike the
// array in the table above. The answer therefore counts as complete, with "true" as its host name:
// parsing checks that the host is not empty, not that it is a plausible address.
TEST(DispatchAnswer, BooleanMembersBecomeText) {
    const DispatchAnswer answer = DispatchAnswer::parse(
        R"({"stunServerIp":true,"signalServerIp":"s","stunServerPort":1,"signalServerPort":2})");
    EXPECT_EQ(answer.status, Status::kComplete);
    EXPECT_EQ(answer.stunServerIp, "true");
}

}  // namespace
}  // namespace qxrtc
