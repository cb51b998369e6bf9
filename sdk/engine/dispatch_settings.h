// The two dispatch endpoints the engine asks for its servers, from the environment:
// QXRTC_DISPATCH_URL (default endpoint) and QXRTC_DISPATCH_FALLBACK_URL (fallback endpoint), each the
// base of a plain HTTP URL without a path or trailing slash. Read once when the engine is created.
#pragma once

#include <string>

namespace qxrtc {

struct DispatchSettings {
    std::string defaultEndpoint;   // index 0
    std::string fallbackEndpoint;  // index 1

    static DispatchSettings fromEnvironment();

    // The endpoint of a dispatch index: the fallback for 1, the default for anything else.
    const std::string& endpoint(int index) const { return index == 1 ? fallbackEndpoint : defaultEndpoint; }
};

}  // namespace qxrtc
