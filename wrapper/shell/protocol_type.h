// ProtocolType: the internal number of each studio message name, and the conversions between the
// two. Only the name travels on the wire. Pure functions, callable from any thread.
#pragma once

#include <QString>
#include <cstdint>

enum class ProtocolType : int32_t {
    NoneName = 0,
    SendContextParameter = 1,
    JoinChannel = 2,
    LeaveChannel = 3,
    HeartBeat = 4,
    UserRole = 5,
    SetNewToken = 6,
    TokenExpiredRequest = 7,
    SetDeviceId = 8,
    SetAudioDeviceMute = 9,
    EnableAec = 10,
    EnableDenoise = 11,
    LineUserlistChange = 12,
    AudioVolumeIndication = 13,
};

// Exact, case-sensitive match against the names of types 1 to 13; anything else gives NoneName.
ProtocolType ProtocolTypeFromName(const QString& name);
// The canonical name; "NONE_NAME" for 0 and for any number outside 1 to 13.
QString ProtocolNameFromType(ProtocolType type);
