// JanusJson reads and writes the JSON of the Janus protocol for the session client. A member is
// accepted only in the expected kind and is otherwise treated as absent; outgoing text is compact.
// Stateless; used on every thread of the client.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <optional>
#include <string>

namespace qxrtc {

class JanusJson {
public:
    // A JSON object member; null when absent or not an object.
    static const Json::Value* readObject(const Json::Value& parent, const char* key);
    // A JSON array member; null when absent or not an array.
    static const Json::Value* readArray(const Json::Value& parent, const char* key);
    // A string; numbers and booleans are turned into their text.
    static std::optional<std::string> readText(const Json::Value& parent, const char* key);
    // A number that fits a 32-bit signed integer, or a decimal string.
    static std::optional<std::int32_t> readInteger(const Json::Value& parent, const char* key);
    // A number that fits an unsigned 64-bit integer, or a decimal string that fits 32 bits.
    static std::optional<std::uint64_t> readId(const Json::Value& parent, const char* key);
    // plugindata → data of a plugin message; null when either is missing.
    static const Json::Value* pluginData(const Json::Value& message);

    // Compact text: no whitespace, no trailing line break.
    static std::string write(const Json::Value& value);
};

}  // namespace qxrtc
