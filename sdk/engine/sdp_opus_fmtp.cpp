// The Opus parameter rewrite of the publisher's answer. Payload 111 is what WebRTC offers for Opus and the
// gateway answers with it; "setlossrateself" and "inbandfeclossrate" are read by our own Opus encoder and
// ignored by builds that do not know them.
#include "sdk/engine/sdp_opus_fmtp.h"

#include <string_view>

namespace qxrtc {

std::string applyOpusFmtp(const std::string& sdp, int maxPlaybackRate, int maxAverageBitrate, int useDtx) {
    static constexpr std::string_view kSeparator = "\r\n";
    const std::string fmtp =
        "a=fmtp:111 minptime=10;useinbandfec=1;maxplaybackrate=" + std::to_string(maxPlaybackRate) +
        ";maxaveragebitrate=" + std::to_string(maxAverageBitrate) + ";usedtx=" + std::to_string(useDtx) +
        ";setlossrateself=1;inbandfeclossrate=50;";

    std::string out;
    out.reserve(sdp.size() + fmtp.size() + kSeparator.size());
    std::size_t begin = 0;
    while (begin < sdp.size()) {
        std::size_t end = sdp.find(kSeparator, begin);
        const bool last = end == std::string::npos;
        if (last) {
            end = sdp.size();
        }
        const std::string_view piece(sdp.data() + begin, end - begin);
        out.append(piece).append(kSeparator);
        if (piece.find("a=rtpmap:111") != std::string_view::npos) {
            out.append(fmtp).append(kSeparator);
        }
        begin = last ? sdp.size() : end + kSeparator.size();
    }
    return out;
}

}  // namespace qxrtc
