// ParseFlatJson: reads the one-level JSON objects that engine parameters are given as, for example
// {"rtc.audio.mute_me":true,"che.audio.mute_me":true}. Values come back as their text: strings
// decoded (UTF-8, without quotes), literals and numbers as written, nested objects and arrays as
// their raw JSON text.
//
// Only JSON as RFC 8259 has it is read: text that is anything else, numbers beyond the double
// range, strings that are no valid UTF-8 or hold a lone surrogate, and nesting deeper than
// kFlatJsonMaxDepth are refused. Of a key given twice the last value counts. Pure; any thread.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace agora::standin {

using FlatJson = std::map<std::string, std::string>;

// The outer object counts as the first level.
constexpr int kFlatJsonMaxDepth = 64;

// Empty when `text` is not exactly one JSON object.
std::optional<FlatJson> ParseFlatJson(const std::string& text);

}  // namespace agora::standin
