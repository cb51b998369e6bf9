// Secrets out of the SDK log. Gateway messages, received or sent, carry RTMP push URLs (whose path,
// query or user part is the key that lets anyone publish to the stream), TURN credentials and tokens.
// A message is logged only after it has been decoded as JSON and every value that can hold a URL or a
// credential has been reduced, whatever member it sits in and however it was escaped. URLs show only
// their scheme, host and port. Pure functions, any thread.
#pragma once

#include <string>

namespace qxrtc {

// "rtmp://user:pw@host:1935/live/key?x" -> "rtmp://host:1935/..."; anything that is not a well-formed
// URL with a known scheme (RTMP, SRT, RTSP, HTTP, WebSocket, TURN and the like) becomes "..."; the empty
// text stays empty.
std::string redactStreamUrl(const std::string& url);

// A gateway message as it may be logged: its JSON with credentials replaced by "...", URLs reduced as
// above and written back compact (members in name order); text that is not JSON becomes
// "(not JSON, N bytes)".
std::string redactGatewayMessage(const std::string& text);

}  // namespace qxrtc
