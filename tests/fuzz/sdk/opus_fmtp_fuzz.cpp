// The Opus fmtp rewrite: every line of the output ends in CRLF; taking out the fmtp line that follows
// each rtpmap line of payload 111 gives back the input's lines unchanged (split at LF with an optional
// CR), and every such rtpmap line is followed by exactly that fmtp line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/engine/sdp_opus_fmtp.h"

namespace {

constexpr std::string_view kFmtp =
    "a=fmtp:111 minptime=10;useinbandfec=1;maxplaybackrate=48000;maxaveragebitrate=128000;usedtx=0;"
    "setlossrateself=1;inbandfeclossrate=50;";

void check(bool property) {
    if (!property) {
        std::abort();
    }
}

// The input's lines: split at LF, one CR before it dropped, a last piece kept only when not empty.
std::vector<std::string_view> inputLines(std::string_view sdp) {
    std::vector<std::string_view> lines;
    while (!sdp.empty()) {
        const size_t lf = sdp.find('\n');
        std::string_view line = sdp.substr(0, lf);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (lf != std::string_view::npos || !line.empty()) {
            lines.push_back(line);
        }
        sdp = lf == std::string_view::npos ? std::string_view() : sdp.substr(lf + 1);
    }
    return lines;
}

// The output's lines; each must end in CRLF.
std::vector<std::string_view> outputLines(std::string_view sdp) {
    std::vector<std::string_view> lines;
    while (!sdp.empty()) {
        const size_t lf = sdp.find('\n');
        check(lf != std::string_view::npos && lf > 0 && sdp[lf - 1] == '\r');
        lines.push_back(sdp.substr(0, lf - 1));
        sdp = sdp.substr(lf + 1);
    }
    return lines;
}

bool isOpusRtpmap(std::string_view line) {
    // "a=rtpmap:" then the payload type as a whole token.
    constexpr std::string_view kPrefix = "a=rtpmap:";
    if (line.substr(0, kPrefix.size()) != kPrefix) {
        return false;
    }
    const std::string_view rest = line.substr(kPrefix.size());
    const size_t space = rest.find(' ');
    return space != std::string_view::npos && rest.substr(0, space) == "111";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string sdp(reinterpret_cast<const char*>(data), size);
    const std::string rewritten = qxrtc::applyOpusFmtp(sdp, 48000, 128000, 0);
    const std::vector<std::string_view> in = inputLines(sdp);
    const std::vector<std::string_view> out = outputLines(rewritten);
    std::vector<std::string_view> kept;
    for (size_t i = 0; i < out.size(); ++i) {
        kept.push_back(out[i]);
        if (isOpusRtpmap(out[i])) {
            check(i + 1 < out.size() && out[i + 1] == kFmtp);
            ++i;
        }
    }
    check(kept == in);
    return 0;
}
