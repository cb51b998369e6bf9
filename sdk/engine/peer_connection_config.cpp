// The peer-connection configuration: TURN entries from the dispatch answer and transport settings that
// keep media on UDP host candidates or the TURN relay (UDP or TCP), never on TCP host candidates.
#include "sdk/engine/peer_connection_config.h"

#include <cstdlib>

#include "sdk/engine/qx_log.h"

namespace qxrtc {

namespace {

std::string environmentOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

}  // namespace

TurnCredentials TurnCredentials::fromEnvironment() {
    return TurnCredentials{environmentOr("QXRTC_TURN_USER", "quexon"),
                           environmentOr("QXRTC_TURN_PASSWORD", "")};
}

webrtc::PeerConnectionInterface::IceServers turnIceServers(const std::string& host, int port,
                                                           const TurnCredentials& credentials) {
    const std::string uri = "turn:" + host + ":" + std::to_string(port);
    webrtc::PeerConnectionInterface::IceServers servers;
    for (const std::string& entry : {uri, uri + "?transport=tcp"}) {
        webrtc::PeerConnectionInterface::IceServer server;
        server.uri = entry;
        server.username = credentials.user;
        server.password = credentials.password;
        servers.push_back(server);
    }
    return servers;
}

webrtc::PeerConnectionInterface::RTCConfiguration peerConnectionConfig(const std::string& turnHost,
                                                                       int turnPort,
                                                                       const TurnCredentials& credentials) {
    webrtc::PeerConnectionInterface::RTCConfiguration config;
    // WebRTC refuses the whole connection for a TURN entry without a password; without one the connection
    // goes on host candidates alone.
    if (credentials.password.empty()) {
        writeLog(kLogWarning, "QuexonRtcEngineImpl", "QXRTC_TURN_PASSWORD is not set: no TURN servers");
    } else {
        config.servers = turnIceServers(turnHost, turnPort, credentials);
    }
    config.type = webrtc::PeerConnectionInterface::kAll;
    // DTLS-SRTP is always on in this WebRTC build; it has no switch to set.
    config.tcp_candidate_policy = webrtc::PeerConnectionInterface::kTcpCandidatePolicyDisabled;
    config.continual_gathering_policy = webrtc::PeerConnectionInterface::GATHER_CONTINUALLY;
    config.sdp_semantics = webrtc::SdpSemantics::kUnifiedPlan;
    return config;
}

}  // namespace qxrtc
