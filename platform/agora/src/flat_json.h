// ParseFlatJson: reads the one-level JSON objects that engine parameters are given as, for example
// {"rtc.audio.mute_me":true,"che.audio.mute_me":true}. Values come back as their text: strings
// without quotes, literals and numbers as written, nested objects as their raw JSON text.
//
// Pure function; any thread.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace agora::standin {

using FlatJson = std::map<std::string, std::string>;

// Empty when `text` is not exactly one JSON object.
std::optional<FlatJson> ParseFlatJson(const std::string& text);

}  // namespace agora::standin
