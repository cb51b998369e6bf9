// Dispatch endpoints from the environment, with loopback deployment defaults. Any thread.
#include "sdk/engine/dispatch_settings.h"

#include <cstdlib>

namespace qxrtc {
namespace {

constexpr const char* kDefaultEndpoint = "http://127.0.0.1:18480";
constexpr const char* kFallbackEndpoint = "http://127.0.0.1:18481";

std::string setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? std::string(value) : std::string(fallback);
}

}  // namespace

DispatchSettings DispatchSettings::fromEnvironment() {
    return {setting("QXRTC_DISPATCH_URL", kDefaultEndpoint),
            setting("QXRTC_DISPATCH_FALLBACK_URL", kFallbackEndpoint)};
}

}  // namespace qxrtc
