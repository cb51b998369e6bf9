// Reading setParameters' JSON. Any thread.
#include "sdk/engine/engine_parameters.h"

#include <string>

#include "sdk/engine/json_parse.h"

namespace qxrtc {
namespace {

std::optional<bool> switchValue(const Json::Value& root, const char* name) {
    const Json::Value* value = root.find(name, name + std::char_traits<char>::length(name));
    if (value == nullptr) {
        return std::nullopt;
    }
    if (value->isBool()) {
        return value->asBool();
    }
    if (value->isNull()) {
        return false;
    }
    if (value->isNumeric()) {
        return value->asDouble() != 0.0;
    }
    if (value->isString()) {
        const std::string text = value->asString();
        if (text == "true" || text == "false") {
            return text == "true";
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<EngineParameters> EngineParameters::parse(std::string_view text) {
    const std::optional<Json::Value> root = parseJson(text);
    if (!root) {
        return std::nullopt;
    }
    EngineParameters parameters;
    if (root->isObject()) {
        parameters.aec = switchValue(*root, "apm.aec");
        parameters.ns = switchValue(*root, "apm.ns");
    }
    return parameters;
}

}  // namespace qxrtc
