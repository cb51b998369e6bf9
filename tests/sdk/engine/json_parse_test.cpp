// Parsing outside JSON text: documents, comments, text that is not JSON, the nesting bound, and nesting
// that jsoncpp refuses by throwing.
#include "sdk/engine/json_parse.h"

#include <gtest/gtest.h>

#include <string>

namespace qxrtc {
namespace {

// Compares, for a table of texts, only whether parseJson returns a value, then reads one parsed
// document to check its content. The helper builds the nesting rows: depth opening brackets,
// followed by as many closing ones if closed is set, so nested(2, true) gives "[[]]" and nested(2,
// false) gives "[[".
std::string nested(size_t depth, bool closed) {
    return std::string(depth, '[') + (closed ? std::string(depth, ']') : std::string());
}

TEST(JsonParse, ParsesDocumentsAndRefusesTheRest) {
    struct Case {
        const char* label;
        std::string text;
        bool parses;
    };
    const Case cases[] = {
        {"object", R"({"a":[1,"b"]})", true},
        {"comments", "// c\n{\"a\":1 /* d */}", true},
        {"array root", "[1,2]", true},
        {"64 levels", nested(64, true), true},
        {"65 levels", nested(65, true), false},
        {"not JSON", "<html>busy</html>", false},
        {"half a document", R"({"a":)", false},
        {"empty", "", false},
        {"1000 open brackets", nested(1000, false), false},
        {"1001 levels closed", nested(1001, true), false},
        {"100000 open brackets", nested(100000, false), false},
        {"deep inside an object", R"({"a":)" + nested(2000, true) + "}", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseJson(c.text).has_value(), c.parses) << c.label;
    }
    // Dereferences the optional unchecked, which relies on the same text having parsed as the
    // first table row; index 1 of the array is "b".
    EXPECT_EQ((*parseJson(R"({"a":[1,"b"]})"))["a"][1].asString(), "b");
}

}  // namespace
}  // namespace qxrtc
