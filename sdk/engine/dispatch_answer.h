// The dispatch service's answer, read from its JSON body: the TURN ("stun") and gateway ("signal")
// servers and the optional channel id. Members are read as text (strings as they are, booleans and
// numbers turned into text); a port must be a decimal number that fits a port, or the answer counts as
// failed. A pure function; any thread.
#pragma once

#include <string>

namespace qxrtc {

struct DispatchAnswer {
    enum class Status {
        kNotJson,        // the body does not parse
        kMissingMember,  // one of the four server members is absent
        kBadPort,        // a port is present and not empty but not a decimal port number
        kIncomplete,     // all four present, some of them empty
        kComplete,       // all four present and not empty
    };

    Status status = Status::kNotJson;
    std::string stunServerIp;      // TURN host
    std::string signalServerIp;    // gateway host
    std::string stunServerPort;    // TURN port as text
    std::string signalServerPort;  // gateway port as text
    std::string channelId;         // empty when absent
    int stunPort = 0;              // the ports as numbers when status is kComplete
    int signalPort = 0;

    static DispatchAnswer parse(const std::string& body);
};

}  // namespace qxrtc
