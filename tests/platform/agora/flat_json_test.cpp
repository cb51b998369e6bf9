// The stand-in SDK's reader of engine-parameter JSON: what it reads out of a text, and which
// texts it refuses (everything that is not one JSON object).
#include "flat_json.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using agora::standin::FlatJson;
using agora::standin::ParseFlatJson;

// One text and the members expected from it, with each value given as text whatever its JSON type.
struct ReadCase {
    const char* name;
    std::string text;
    FlatJson members;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReadCase. Failures then show the case name instead of raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class FlatJsonReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(FlatJsonReadTest, MembersAsText) {
    // An empty result has to stop the test here, because the next check dereferences it.
    const auto flat = ParseFlatJson(GetParam().text);
    ASSERT_TRUE(flat.has_value());
    EXPECT_EQ(*flat, GetParam().members);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, FlatJsonReadTest,
    ::testing::Values(
        ReadCase{"mute",
                 R"({"rtc.audio.mute_me":true,"che.audio.mute_me":false})",
                 {{"rtc.audio.mute_me", "true"}, {"che.audio.mute_me", "false"}}},
        ReadCase{"numbers_as_written",
                 R"( {"interval":500, "gain":-1.5e+2, "off":null} )",
                 {{"interval", "500"}, {"gain", "-1.5e+2"}, {"off", "null"}}},
        ReadCase{"nested_as_text", R"({"o":{"a":[1,{"b":"}"}]}})", {{"o", R"({"a":[1,{"b":"}"}]})"}}},
        ReadCase{"escapes_decoded",
                 R"({"s":"a\"b\\c\/d\n\t\u00e9\ud83c\udfb5"})",
                 {{"s", "a\"b\\c/d\n\t\xc3\xa9\xf0\x9f\x8e\xb5"}}},
        ReadCase{"escaped_key", R"({"k\u0041":1})", {{"kA", "1"}}},
        ReadCase{"last_of_a_repeated_key", R"({"a":1,"a":2})", {{"a", "2"}}},
        ReadCase{"utf8_as_is", "{\"s\":\"gr\xc3\xbc\xc3\x9f\"}", {{"s", "gr\xc3\xbc\xc3\x9f"}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    std::string text;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class FlatJsonRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

// A refusal is an empty optional, with no partial members.
TEST_P(FlatJsonRefusedTest, NotOneJsonObject) { EXPECT_FALSE(ParseFlatJson(GetParam().text).has_value()); }

// 1e400 is well-formed JSON but exceeds the range of a double, about 1.8e308. The NUL case passes
// its length of 3, since a plain literal would end at the NUL and become the valid text {}.
INSTANTIATE_TEST_SUITE_P(
    Refusals, FlatJsonRefusedTest,
    ::testing::Values(
        RefusedCase{"unclosed", R"({"a":1)"}, RefusedCase{"array", "[1]"},
        RefusedCase{"trailing_text", R"({"a":1} x)"}, RefusedCase{"trailing_comma", R"({"a":1,})"},
        RefusedCase{"number_signs_only", R"({"a":--})"}, RefusedCase{"number_two_points", R"({"a":1.2.3})"},
        RefusedCase{"number_leading_zero", R"({"a":01})"}, RefusedCase{"number_bare_exponent", R"({"a":e5})"},
        RefusedCase{"number_out_of_range", R"({"a":1e400})"},
        RefusedCase{"nested_brackets_crossed", R"({"a":[}]})"},
        RefusedCase{"nested_not_json", R"({"a":{x}})"},
        RefusedCase{"raw_line_break_in_string", "{\"a\":\"x\ny\"}"},
        RefusedCase{"unknown_escape", R"({"a":"\q"})"},
        RefusedCase{"short_unicode_escape", R"({"a":"\u00"})"},
        RefusedCase{"lone_surrogate", R"({"a":"\udc00"})"}, RefusedCase{"invalid_utf8", "{\"a\":\"\xff\"}"},
        RefusedCase{"overlong_utf8", "{\"a\":\"\xc0\xaf\"}"},
        RefusedCase{"vertical_tab_as_space", "{\"a\":1\v}"},
        RefusedCase{"nul_after_object", std::string("{}\0", 3)},
        RefusedCase{"nesting_too_deep", "{\"a\":" + std::string(64, '[') + std::string(64, ']') + "}"}),
    [](const auto& info) { return std::string(info.param.name); });

// The outer object and 63 arrays make 64 levels, which are read; the refused case with 64 arrays
// makes 65. Together they pin the limit from both sides.
TEST(FlatJsonDepthTest, NestingUpToTheLimitIsRead) {
    const std::string nested = std::string(63, '[') + std::string(63, ']');
    const auto flat = ParseFlatJson("{\"a\":" + nested + "}");
    ASSERT_TRUE(flat.has_value());
    EXPECT_EQ(flat->at("a"), nested);
}

}  // namespace
