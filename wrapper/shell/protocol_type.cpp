// Name <-> number table of the studio protocol.
#include "wrapper/shell/protocol_type.h"

#include <array>

namespace {

// Indexed by the type number.
constexpr std::array<const char*, 14> kNames = {
    "NONE_NAME",
    "SEND_CONTEXT_PARAMETER",
    "JOIN_CHANNEL",
    "LEAVE_CHANNEL",
    "HEART_BEAT",
    "USER_ROLE",
    "SET_NEW_TOKEN",
    "TOKEN_EXPIRED_REQUEST",
    "SET_DEVICE_ID",
    "SET_AUDIO_DEVICE_MUTE",
    "ENABLE_AEC",
    "ENABLE_DENOISE",
    "LINE_USERLIST_CHANGE",
    "AUDIO_VOLUME_INDICATION",
};

}  // namespace

// The index found is itself the type number, so kNames must keep the order of the enum. The search
// skips entry 0; a received "NONE_NAME" still ends as NoneName through the fallback.
ProtocolType ProtocolTypeFromName(const QString& name) {
    for (size_t i = 1; i < kNames.size(); ++i) {
        if (name == QLatin1String(kNames[i])) return static_cast<ProtocolType>(i);
    }
    return ProtocolType::NoneName;
}

// The range is checked on the signed number before indexing, so -1 and 14 both give entry 0.
QString ProtocolNameFromType(ProtocolType type) {
    const auto index = static_cast<int32_t>(type);
    if (index < 1 || index >= static_cast<int32_t>(kNames.size())) return QLatin1String(kNames[0]);
    return QLatin1String(kNames[index]);
}
