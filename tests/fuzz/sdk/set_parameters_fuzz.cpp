// setParameters' JSON: any text is read without a crash; it is refused exactly when it is not JSON, and
// a switch is only ever read from an object that has that member.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "sdk/engine/engine_parameters.h"
#include "sdk/engine/json_parse.h"

namespace {

void check(bool property) {
    if (!property) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<qxrtc::EngineParameters> parameters = qxrtc::EngineParameters::parse(text);
    const std::optional<Json::Value> root = qxrtc::parseJson(text);
    check(parameters.has_value() == root.has_value());
    if (parameters) {
        check(!parameters->aec || (root->isObject() && root->isMember("apm.aec")));
        check(!parameters->ns || (root->isObject() && root->isMember("apm.ns")));
    }
    return 0;
}
