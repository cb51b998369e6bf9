// JSON parsing of outside text with jsoncpp. Any thread.
#include "sdk/engine/json_parse.h"

#include <json/reader.h>

#include <memory>
#include <string>

namespace qxrtc {
namespace {

// jsoncpp's own limit is 1000, and every level costs a recursion and an allocation.
constexpr int kMaxDepth = 64;

}  // namespace

std::optional<Json::Value> parseJson(std::string_view text) {
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    // Comments would be written back with the value, into the log among others.
    builder["collectComments"] = false;
    builder["stackLimit"] = kMaxDepth;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
            return std::nullopt;
        }
    } catch (const Json::Exception&) {
        return std::nullopt;
    }
    return value;
}

}  // namespace qxrtc
