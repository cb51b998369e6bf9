// The Opus parameter rewrite of the publisher's answer. Payload 111 is what WebRTC offers for Opus and the
// gateway answers with it; "setlossrateself" and "inbandfeclossrate" are read by our own Opus encoder and
// ignored by builds that do not know them. Lines end in LF with an optional CR before it (SDP asks for
// CRLF, but a bare LF is common enough), and only the rtpmap line of payload 111 itself takes the new
// line: "a=rtpmap:1110 ..." or a line that merely contains the text is another line.
#include "sdk/engine/sdp_opus_fmtp.h"

#include <string_view>

namespace qxrtc {
namespace {

constexpr std::string_view kOpusRtpmap = "a=rtpmap:111 ";
constexpr std::string_view kLineEnd = "\r\n";

bool isOpusRtpmap(std::string_view line) { return line.substr(0, kOpusRtpmap.size()) == kOpusRtpmap; }

}  // namespace

std::string applyOpusFmtp(const std::string& sdp, int maxPlaybackRate, int maxAverageBitrate, int useDtx) {
    const std::string fmtp =
        "a=fmtp:111 minptime=10;useinbandfec=1;maxplaybackrate=" + std::to_string(maxPlaybackRate) +
        ";maxaveragebitrate=" + std::to_string(maxAverageBitrate) + ";usedtx=" + std::to_string(useDtx) +
        ";setlossrateself=1;inbandfeclossrate=50;";

    std::string out;
    out.reserve(sdp.size() + fmtp.size() + 2 * kLineEnd.size());
    const std::string_view text(sdp);
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        const bool last = end == std::string_view::npos;
        if (last) {
            end = text.size();
        }
        std::string_view line = text.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        begin = end + 1;
        if (last && line.empty()) {
            break;
        }
        out.append(line).append(kLineEnd);
        if (isOpusRtpmap(line)) {
            out.append(fmtp).append(kLineEnd);
        }
    }
    return out;
}

}  // namespace qxrtc
