// The dispatch URL: parameter order, optional parameters, the failed-gateway list and the encoding.
#include "sdk/engine/dispatch_query.h"

#include <gtest/gtest.h>

namespace qxrtc {
namespace {

// Pins the exact text of the dispatch URL, comparing whole strings so that a changed order, a
// missing parameter or a different encoding fails. Each case pairs a filled DispatchQuery with its
// URL, and a separate test checks percentEncode on its own.
struct QueryCase {
    const char* label;
    DispatchQuery query;
    const char* expected;
};

TEST(DispatchQuery, BuildsTheQueryOfEveryCase) {
    // The version, ssl and os values appear in every expected URL although no case supplies them.
    // An empty room or app drops its whole parameter, name included. The largest uid is 2^64 - 1,
    // which a signed 64-bit conversion would turn into -1.
    const QueryCase cases[] = {
        {"all present",
         {42, "1001", "app", "Unknow", {}},
         "http://d/?uid=42&rid=1001&version=1.1.1&ssl=0&appid=app&os=win&osinfo=Unknow"},
        {"no room, no app",
         {42, "", "", "Unknow", {}},
         "http://d/?uid=42&version=1.1.1&ssl=0&os=win&osinfo=Unknow"},
        {"largest uid",
         {18446744073709551615ull, "r", "a", "win_10", {}},
         "http://d/?uid=18446744073709551615&rid=r&version=1.1.1&ssl=0&appid=a&os=win&osinfo=win_10"},
        {"failed gateways sorted, no separator",
         {7, "1", "a", "Unknow", {"10.0.0.2", "10.0.0.1"}},
         "http://d/"
         "?uid=7&rid=1&version=1.1.1&ssl=0&appid=a&os=win&osinfo=Unknow&janusIPList=10.0.0.110.0.0.2"},
        {"values that would add parameters are encoded",
         {1, "1&uid=2", "a b/c", "Unknow", {}},
         "http://d/?uid=1&rid=1%26uid%3D2&version=1.1.1&ssl=0&appid=a%20b%2Fc&os=win&osinfo=Unknow"},
        {"non-ASCII room",
         {1, "r\xC3\xA9", "", "Unknow", {}},
         "http://d/?uid=1&rid=r%C3%A9&version=1.1.1&ssl=0&os=win&osinfo=Unknow"},
    };
    for (const QueryCase& c : cases) {
        EXPECT_EQ(buildDispatchUrl("http://d", c.query), c.expected) << c.label;
    }
}

TEST(DispatchQuery, PlainIdsAndLettersAreNotEncoded) {
    EXPECT_EQ(percentEncode("AZaz09-._~"), "AZaz09-._~");
    // A bare plus sign is commonly read as a space in a query, so it has to become %2B.
    EXPECT_EQ(percentEncode("?#%+"), "%3F%23%25%2B");
}

}  // namespace
}  // namespace qxrtc
