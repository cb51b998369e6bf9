// Stream keys and credentials of push URLs never reach the log.
#include "sdk/signal/stream_url_redaction.h"

#include <gtest/gtest.h>

namespace qxrtc {
namespace {

struct UrlCase {
    const char* name;
    const char* url;
    const char* shown;
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }

class RedactStreamUrlTest : public testing::TestWithParam<UrlCase> {};

TEST_P(RedactStreamUrlTest, ShowsOnlySchemeHostAndPort) {
    EXPECT_EQ(redactStreamUrl(GetParam().url), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RedactStreamUrlTest,
    testing::Values(UrlCase{"KeyInPath", "rtmp://198.18.0.9:1935/live/secret-key",
                            "rtmp://198.18.0.9:1935/..."},
                    UrlCase{"KeyInQuery", "rtmp://host?key=secret", "rtmp://host/..."},
                    UrlCase{"Credentials", "rtmp://user:pw@host:1935/app/key", "rtmp://host:1935/..."},
                    UrlCase{"HostOnly", "rtmp://host:1935", "rtmp://host:1935"},
                    UrlCase{"NoScheme", "live/secret-key", "..."}, UrlCase{"Empty", "", ""}),
    [](const testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.name); });

TEST(RedactStreamUrlsTest, MasksBothMemberNamesAndLeavesTheRestAlone) {
    EXPECT_EQ(
        redactStreamUrls(R"({"request":"configure","ps_url":"rtmp://h:1/live/k1","volIndicateType":3})"),
        R"({"request":"configure","ps_url":"rtmp://h:1/...","volIndicateType":3})");
    EXPECT_EQ(redactStreamUrls(R"({"psUrl" : "rtmp://a/x","x":{"psUrl":"rtmp://b/y"}})"),
              R"({"psUrl" : "rtmp://a/...","x":{"psUrl":"rtmp://b/..."}})");
    EXPECT_EQ(redactStreamUrls(R"({"janus":"keepalive","session_id":1})"),
              R"({"janus":"keepalive","session_id":1})");
    EXPECT_EQ(redactStreamUrls(R"({"ps_url":"rtmp://h/a\"b"})"), R"({"ps_url":"rtmp://h/..."})");
    // Quotes inside other values do not throw the scan off; a member name inside a value is no member.
    EXPECT_EQ(redactStreamUrls(R"({"display":"a \"ps_url\": \"x","ps_url":"rtmp://h/k"})"),
              R"({"display":"a \"ps_url\": \"x","ps_url":"rtmp://h/..."})");
}

}  // namespace
}  // namespace qxrtc
