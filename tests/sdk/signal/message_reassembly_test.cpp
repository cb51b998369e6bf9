// MessageReassembly: pieces become whole messages, and nothing above the limit is held or delivered.
#include "sdk/signal/message_reassembly.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qxrtc {
namespace {

struct Piece {
    const char* text;
    bool last;
};

struct ReassemblyCase {
    const char* name;
    std::vector<Piece> pieces;
    std::vector<std::string> delivered;  // messages, and "TooLarge" where one was refused
};

void PrintTo(const ReassemblyCase& c, std::ostream* os) { *os << c.name; }

class MessageReassemblyTest : public testing::TestWithParam<ReassemblyCase> {};

TEST_P(MessageReassemblyTest, DeliversWholeMessagesUpToTheLimit) {
    MessageReassembly reassembly(8);
    std::vector<std::string> delivered;
    for (const Piece& piece : GetParam().pieces) {
        switch (reassembly.add(piece.text, std::char_traits<char>::length(piece.text), piece.last)) {
            case MessageReassembly::Result::Complete:
                delivered.push_back(reassembly.takeMessage());
                break;
            case MessageReassembly::Result::TooLarge:
                delivered.push_back("TooLarge");
                break;
            case MessageReassembly::Result::Incomplete:
                break;
        }
    }
    EXPECT_EQ(delivered, GetParam().delivered);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MessageReassemblyTest,
    testing::Values(
        ReassemblyCase{"OnePiece", {{"abc", true}}, {"abc"}},
        ReassemblyCase{"Pieces", {{"ab", false}, {"", false}, {"cd", true}, {"e", true}}, {"abcd", "e"}},
        ReassemblyCase{"EmptyMessage", {{"", true}}, {""}},
        ReassemblyCase{"AtTheLimit", {{"1234", false}, {"5678", true}}, {"12345678"}},
        ReassemblyCase{"AboveInOnePiece", {{"123456789", true}, {"ok", true}}, {"TooLarge", "ok"}},
        // The rest of a refused message is dropped, not taken for a message of its own.
        ReassemblyCase{"AboveInPieces",
                       {{"12345", false}, {"6789", false}, {"abc", false}, {"d", true}, {"ok", true}},
                       {"TooLarge", "ok"}}),
    [](const testing::TestParamInfo<ReassemblyCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qxrtc
