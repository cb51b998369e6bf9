// Stream keys out of the SDK log. An RTMP push URL carries the key that lets anyone publish to the
// stream in its path or query (and sometimes credentials before the host), so log lines show only its
// scheme, host and port. Pure functions, any thread.
#pragma once

#include <string>

namespace qxrtc {

// "rtmp://user:pw@host:1935/live/key?x" -> "rtmp://host:1935/..."; text without "://" becomes "...".
std::string redactStreamUrl(const std::string& url);

// The same for the values of "ps_url" and "psUrl" in a gateway message's JSON text; the rest of the
// text stays as it is.
std::string redactStreamUrls(const std::string& jsonText);

}  // namespace qxrtc
