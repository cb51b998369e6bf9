// JanusJson: tolerant member readers and the compact writer of the Janus session client.
#include "sdk/signal/janus_json.h"

#include <json/writer.h>

#include <charconv>

namespace qxrtc {

namespace {

// Json::Value::find accepts only an object or a null value, so the isObject() test keeps an array,
// string or number handed in as parent from reaching it. The readers below can therefore be
// chained on whatever the gateway sent.
const Json::Value* member(const Json::Value& parent, const char* key) {
    return parent.isObject() ? parent.find(key, key + std::char_traits<char>::length(key)) : nullptr;
}

// The whole text must be the number: from_chars takes no leading space or plus sign, and a stop
// before the end fails the last != end test. "42" gives 42, while "42a", " 42" and a value too
// large for Number give nullopt.
template <typename Number>
std::optional<Number> decimal(const std::string& text, bool allowSign) {
    if (text.empty() || (!allowSign && text.front() == '-')) {
        return std::nullopt;
    }
    Number value{};
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || last != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

const Json::Value* JanusJson::readObject(const Json::Value& parent, const char* key) {
    const Json::Value* value = member(parent, key);
    return value != nullptr && value->isObject() ? value : nullptr;
}

const Json::Value* JanusJson::readArray(const Json::Value& parent, const char* key) {
    const Json::Value* value = member(parent, key);
    return value != nullptr && value->isArray() ? value : nullptr;
}

std::optional<std::string> JanusJson::readText(const Json::Value& parent, const char* key) {
    const Json::Value* value = member(parent, key);
    // Null, object and array members are refused here, because asString() fails on the last two
    // and turns null into an empty string.
    if (value == nullptr || !(value->isString() || value->isNumeric() || value->isBool())) {
        return std::nullopt;
    }
    return value->asString();
}

std::optional<std::int32_t> JanusJson::readInteger(const Json::Value& parent, const char* key) {
    const Json::Value* value = member(parent, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    // A fraction in range passes this test and asInt() cuts it, so 2.9 reads as 2. A number
    // outside 32 bits gives nullopt instead of making asInt() throw.
    if (value->isNumeric() && value->isConvertibleTo(Json::intValue)) {
        return value->asInt();
    }
    if (value->isString()) {
        return decimal<std::int32_t>(value->asString(), true);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> JanusJson::readId(const Json::Value& parent, const char* key) {
    const Json::Value* value = member(parent, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    // Negative numbers and fractions fail isUInt64(), so an id is never rounded or wrapped: 5.0 is
    // accepted, 5.5 and -5 are not.
    if (value->isNumeric() && value->isUInt64()) {
        return value->asUInt64();
    }
    if (value->isString()) {
        return decimal<std::uint32_t>(value->asString(), false);
    }
    return std::nullopt;
}

const Json::Value* JanusJson::pluginData(const Json::Value& message) {
    const Json::Value* plugin = readObject(message, "plugindata");
    return plugin != nullptr ? readObject(*plugin, "data") : nullptr;
}

std::string JanusJson::write(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    builder["commentStyle"] = "None";
    return Json::writeString(builder, value);
}

}  // namespace qxrtc
