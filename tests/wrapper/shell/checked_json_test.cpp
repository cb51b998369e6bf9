// CheckedJson: which texts are refused before Qt reads them (duplicate keys, nesting past Qt's
// limit) and that every other text reaches Qt unchanged in meaning.
#include "wrapper/shell/checked_json.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <ostream>

namespace {

struct CheckCase {
    const char* label;
    QByteArray text;
    const char* refusal;  // part of the reason, or null when Qt gets the text
};

// GoogleTest finds this by argument-dependent lookup and prints the label; without it a failure
// would show the row in a less readable form.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.label; }

// Nested(2) gives "[[]]"; with kMaxDepth and kMaxDepth + 1 the rows sit on both sides of the
// limit.
QByteArray Nested(int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); }

const CheckCase kCases[] = {
    {"DuplicateWithObjectFirst", R"({"a":{"b":1},"a":1})", "duplicate key"},
    {"DuplicateWithArrayFirst", R"({"a":[1],"a":[2]})", "duplicate key"},
    {"DuplicateScalars", R"({"a":1,"a":2})", "duplicate key"},
    {"DuplicateDeepInside", R"([{"x":[{"k":{},"k":{}}]}])", "duplicate key"},
    {"DuplicateAfterEscapes", R"({"\u0061\n":1,"a\u000a":2})", "duplicate key"},
    {"DuplicateNonAscii", "{\"\xc3\xa9\":1,\"\\u00e9\":2}", "duplicate key"},
    {"DuplicateEmptyKey", R"({"":1,"":2})", "duplicate key"},
    {"DuplicateBehindAnEscapeQtTakesAsItStands", R"({"\q":{"x":1},"q":2})", "duplicate key"},
    {"TooDeep", Nested(CheckedJson::kMaxDepth + 1), "nested deeper than 1024 levels"},
    {"DeepestQtTakes", Nested(CheckedJson::kMaxDepth), nullptr},
    {"SameKeyInSiblings", R"({"a":{"k":1},"b":{"k":1},"c":[{"k":1},{"k":2}]})", nullptr},
    {"KeyTextAsValues", R"({"a":"a","b":["a","a"],"c":{"a":"a"}})", nullptr},
    {"QuotesAndBracketsInStrings", R"({"a\"":"}{,:","a":"\\","b":"[\"]"})", nullptr},
    {"EscapedQuoteIsPartOfTheKey", R"({"a\"":1,"a":2})", nullptr},
    {"CaseDiffers", R"({"a":1,"A":2})", nullptr},
};

class CheckedJsonTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckedJsonTest, RefusesOrHandsToQt) {
    const CheckCase& c = GetParam();
    QString reason;
    const QJsonDocument document = CheckedJson::Parse(c.text, &reason);
    if (c.refusal != nullptr) {
        EXPECT_TRUE(document.isNull());
        EXPECT_TRUE(reason.contains(c.refusal)) << reason.toStdString();
    } else {
        EXPECT_FALSE(document.isNull()) << reason.toStdString();
        // An accepted text must give the same document as Qt alone, so the check may refuse a text
        // but not alter what is read.
        EXPECT_EQ(document, QJsonDocument::fromJson(c.text));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckedJsonTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CheckedJsonErrorTest, TextThatIsNotJsonGetsQtsReason) {
    for (const QByteArray& text : {QByteArray("{\"a\":1"), QByteArray("{\"a\":\"\xff\"}"), QByteArray("{} x"),
                                   QByteArray("{\"a\":\"\\u12G4\"}")}) {
        QString reason;
        EXPECT_TRUE(CheckedJson::Parse(text, &reason).isNull()) << text.constData();
        EXPECT_TRUE(reason.contains(" at byte ")) << reason.toStdString();
    }
}

}  // namespace
