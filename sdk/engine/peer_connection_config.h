// The configuration every peer connection of the SDK is created with: the two TURN entries of the
// dispatch answer's TURN server and the fixed transport settings. Built on the RTC thread; the TURN
// credentials are read once from the environment and are the same for every connection.
#pragma once

#include <api/peer_connection_interface.h>

#include <string>

namespace qxrtc {

// QXRTC_TURN_USER (default "quexon") and QXRTC_TURN_PASSWORD (no default). The password is never logged.
struct TurnCredentials {
    std::string user;      // TURN user name
    std::string password;  // TURN password, empty when the setting is missing

    static TurnCredentials fromEnvironment();
};

// "turn:host:port" and the same with "?transport=tcp", in this order, both with the credentials.
webrtc::PeerConnectionInterface::IceServers turnIceServers(const std::string& host, int port,
                                                           const TurnCredentials& credentials);

// Without a TURN password the configuration has no ICE servers.
webrtc::PeerConnectionInterface::RTCConfiguration peerConnectionConfig(const std::string& turnHost,
                                                                       int turnPort,
                                                                       const TurnCredentials& credentials);

}  // namespace qxrtc
