// The JSON text of setParameters: the echo-cancellation ("apm.aec") and noise-suppression ("apm.ns")
// switches. A switch reads as the texts "true" and "false", a boolean, a number (non-zero is on) or
// null (off); any other value, and any other member, is ignored. A pure function; any thread.
#pragma once

#include <optional>
#include <string_view>

namespace qxrtc {

struct EngineParameters {
    std::optional<bool> aec;  // "apm.aec", when present and a switch
    std::optional<bool> ns;   // "apm.ns", when present and a switch

    // Nothing when the text is not JSON; a root that is not an object sets no switch.
    static std::optional<EngineParameters> parse(std::string_view text);
};

}  // namespace qxrtc
