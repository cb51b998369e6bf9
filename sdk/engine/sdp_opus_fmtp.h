// The Opus parameter rewrite applied to the gateway's answer before it becomes the publisher's remote
// description. A pure function; any thread.
#pragma once

#include <string>

namespace qxrtc {

// Inserts our "a=fmtp:111 ..." line right after every rtpmap line of payload 111 (a line that starts
// with "a=rtpmap:111 ") and ends every line with "\r\n"; lines may end in "\r\n" or "\n". Nothing is
// removed or reordered, so an fmtp line the SDP already has stays where it is.
std::string applyOpusFmtp(const std::string& sdp, int maxPlaybackRate, int maxAverageBitrate, int useDtx);

}  // namespace qxrtc
