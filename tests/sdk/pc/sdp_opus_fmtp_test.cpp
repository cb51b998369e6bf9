// The Opus fmtp rewrite of the publisher's answer, as a table of SDP texts and expected outputs.
#include "sdk/engine/sdp_opus_fmtp.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace qxrtc {
namespace {

// Fixes the exact output of applyOpusFmtp() with a table of SDP texts. The function is expected to
// split its input into lines, add one fmtp line after each line that starts with the rtpmap of
// payload type 111, and end every line with CRLF. This constant is the added line for 48000,
// 128000 and no DTX; it ends in a semicolon without a line end, so the rows supply the CRLF around
// it.
const std::string kDefaultFmtp =
    "a=fmtp:111 minptime=10;useinbandfec=1;maxplaybackrate=48000;maxaveragebitrate=128000;usedtx=0;"
    "setlossrateself=1;inbandfeclossrate=50;";

// The three numbers go to applyOpusFmtp() in this order. The name becomes part of the test name,
// so it must be unique and use only letters, digits and underscores.
struct FmtpCase {
    const char* name;
    std::string sdp;
    int maxPlaybackRate;
    int maxAverageBitrate;
    int useDtx;
    std::string expected;
};

void PrintTo(const FmtpCase& c, std::ostream* os) { *os << c.name; }

class OpusFmtpTest : public testing::TestWithParam<FmtpCase> {};

TEST_P(OpusFmtpTest, RewritesAsExpected) {
    const FmtpCase& c = GetParam();
    // Whole texts are compared, so a changed line end or parameter order fails as well as a wrong
    // value.
    EXPECT_EQ(applyOpusFmtp(c.sdp, c.maxPlaybackRate, c.maxAverageBitrate, c.useDtx), c.expected);
}

// An existing fmtp line is kept, and the new one goes before it. Both CRLF and a bare LF end a
// line, but a lone CR does not: in "a=x\ra=rtpmap:111 ..." the rtpmap is not at a line start, so
// nothing is added. Payload types 1110 and 11, a leading space and "111/opus" do not match either.
// A missing final line end is added, as in "a=rtpmap:0 PCMU/8000", which gains CRLF, while empty
// lines are kept and an empty SDP stays empty. With two matching sections, each gets its own line.
INSTANTIATE_TEST_SUITE_P(
    Table, OpusFmtpTest,
    testing::Values(
        FmtpCase{"InsertsBeforeExistingFmtp",
                 "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=rtpmap:111 opus/48000/2\r\na=fmtp:111 "
                 "minptime=10;useinbandfec=1\r\n",
                 48000, 128000, 0,
                 "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=rtpmap:111 opus/48000/2\r\n" + kDefaultFmtp +
                     "\r\na=fmtp:111 minptime=10;useinbandfec=1\r\n"},
        FmtpCase{"AudioProfileBitrate", "a=rtpmap:111 opus/48000/2\r\n", 48000, 32000, 0,
                 "a=rtpmap:111 opus/48000/2\r\na=fmtp:111 minptime=10;useinbandfec=1;maxplaybackrate=48000;"
                 "maxaveragebitrate=32000;usedtx=0;setlossrateself=1;inbandfeclossrate=50;\r\n"},
        FmtpCase{"AllValuesInDecimal", "a=rtpmap:111 opus/48000/2", 16000, 64000, 1,
                 "a=rtpmap:111 opus/48000/2\r\na=fmtp:111 minptime=10;useinbandfec=1;maxplaybackrate=16000;"
                 "maxaveragebitrate=64000;usedtx=1;setlossrateself=1;inbandfeclossrate=50;\r\n"},
        FmtpCase{"NoOpusLineOnlyEndsLastLine", "v=0\r\nm=audio 9 RTP 0\r\na=rtpmap:0 PCMU/8000", 48000,
                 128000, 0, "v=0\r\nm=audio 9 RTP 0\r\na=rtpmap:0 PCMU/8000\r\n"},
        FmtpCase{"NoOpusLineUnchanged", "v=0\r\na=rtpmap:0 PCMU/8000\r\n", 48000, 128000, 0,
                 "v=0\r\na=rtpmap:0 PCMU/8000\r\n"},
        FmtpCase{"EmptyPiecesBetweenSeparatorsKept", "v=0\r\n\r\n\r\na=x\r\n", 48000, 128000, 0,
                 "v=0\r\n\r\n\r\na=x\r\n"},
        FmtpCase{"BareLineFeedsSeparateLines",
                 "v=0\nm=audio 1\na=rtpmap:111 opus/48000/2\nm=audio 2\na=rtpmap:0 PCMU/8000\n", 48000,
                 128000, 0,
                 "v=0\r\nm=audio 1\r\na=rtpmap:111 opus/48000/2\r\n" + kDefaultFmtp +
                     "\r\nm=audio 2\r\na=rtpmap:0 PCMU/8000\r\n"},
        FmtpCase{"MixedLineEnds", "v=0\r\na=rtpmap:111 opus/48000/2\na=x\r\n\na=y", 48000, 128000, 0,
                 "v=0\r\na=rtpmap:111 opus/48000/2\r\n" + kDefaultFmtp + "\r\na=x\r\n\r\na=y\r\n"},
        FmtpCase{"CarriageReturnAloneStaysInTheLine", "a=x\ra=rtpmap:111 opus/48000/2\r\n", 48000, 128000,
                 0, "a=x\ra=rtpmap:111 opus/48000/2\r\n"},
        FmtpCase{"OnlyTheExactPayloadTypeAtTheStart",
                 "a=rtpmap:1110 x/8000\r\na=rtpmap:11 y/8000\r\nx a=rtpmap:111 opus/48000/2\r\n"
                 "a=rtpmap:111/opus\r\n a=rtpmap:111 opus/48000/2\r\na=fmtp:111 a=rtpmap:111 z\r\n",
                 48000, 128000, 0,
                 "a=rtpmap:1110 x/8000\r\na=rtpmap:11 y/8000\r\nx a=rtpmap:111 opus/48000/2\r\n"
                 "a=rtpmap:111/opus\r\n a=rtpmap:111 opus/48000/2\r\na=fmtp:111 a=rtpmap:111 z\r\n"},
        FmtpCase{"OpusBesideOtherCodecs",
                 "m=audio 9 RTP 111 1110\r\na=rtpmap:1110 x/8000\r\na=rtpmap:111 opus/48000/2\r\na=end\r\n",
                 48000, 128000, 0,
                 "m=audio 9 RTP 111 1110\r\na=rtpmap:1110 x/8000\r\na=rtpmap:111 opus/48000/2\r\n" +
                     kDefaultFmtp + "\r\na=end\r\n"},
        FmtpCase{"EverySectionGetsTheLine",
                 "m=audio 1\r\na=rtpmap:111 opus/48000/2\r\nm=audio 2\r\na=rtpmap:111 opus/48000/2\r\n",
                 48000, 128000, 0,
                 "m=audio 1\r\na=rtpmap:111 opus/48000/2\r\n" + kDefaultFmtp +
                     "\r\nm=audio 2\r\na=rtpmap:111 opus/48000/2\r\n" + kDefaultFmtp + "\r\n"},
        FmtpCase{"EmptySdp", "", 48000, 128000, 0, ""}),
    [](const testing::TestParamInfo<FmtpCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qxrtc
