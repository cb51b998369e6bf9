// The one way the SDK reads JSON that comes from outside: the dispatch answer, the gateway's messages
// and the application's parameters. jsoncpp refuses some texts by throwing instead of failing (nesting
// deeper than its stack limit), and an exception that nothing catches ends the process; here that
// refusal is "not JSON" like any other. Nesting is bounded at 64 levels, the innermost value counted:
// no message of our peers comes near, and deeper text is refused cheaply. A pure function; any thread.
#pragma once

#include <json/value.h>

#include <optional>
#include <string_view>

namespace qxrtc {

// One JSON document, comments allowed; nothing when the text is not JSON.
std::optional<Json::Value> parseJson(std::string_view text);

}  // namespace qxrtc
