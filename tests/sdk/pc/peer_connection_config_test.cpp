// The ICE server list and the transport settings every peer connection is created with.
#include "sdk/engine/peer_connection_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "sdk_log_capture.h"

namespace qxrtc {
namespace {

// Checks the TURN entries built from a host, port and credentials, the reading of those
// credentials from the environment, and the configuration that combines them with fixed transport
// settings. Two tables feed parameterised tests, and the remaining tests call
// peerConnectionConfig() directly, with and without a password.
struct TurnCase {
    const char* name;
    std::string host;
    int port;
    std::string udpUri;
    std::string tcpUri;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name instead of
// its raw bytes.
void PrintTo(const TurnCase& c, std::ostream* os) { *os << c.name; }

class TurnIceServersTest : public testing::TestWithParam<TurnCase> {};

TEST_P(TurnIceServersTest, TwoTurnEntriesInOrderWithCredentials) {
    const TurnCase& c = GetParam();
    const TurnCredentials credentials{"user1", "secret7"};
    const auto servers = turnIceServers(c.host, c.port, credentials);
    // Stops the test here on a wrong size, since the next lines index both entries.
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].uri, c.udpUri);
    EXPECT_EQ(servers[1].uri, c.tcpUri);
    for (const auto& server : servers) {
        EXPECT_TRUE(server.urls.empty());
        EXPECT_EQ(server.username, "user1");
        EXPECT_EQ(server.password, "secret7");
    }
}

// The UDP entry comes first and the TCP entry is the same URI plus "?transport=tcp". Host and port
// are not checked: an empty host and port 0 still give two entries, "turn::0" and its TCP form.
INSTANTIATE_TEST_SUITE_P(
    Table, TurnIceServersTest,
    testing::Values(TurnCase{"Address", "198.18.0.1", 3478, "turn:198.18.0.1:3478",
                             "turn:198.18.0.1:3478?transport=tcp"},
                    TurnCase{"HostName", "turn.example", 80, "turn:turn.example:80",
                             "turn:turn.example:80?transport=tcp"},
                    TurnCase{"NoDispatchAnswerYet", "", 0, "turn::0", "turn::0?transport=tcp"}),
    [](const testing::TestParamInfo<TurnCase>& info) { return std::string(info.param.name); });

struct CredentialCase {
    const char* name;
    const char* user;      // null: unset
    const char* password;  // null: unset
    std::string expectedUser;
    std::string expectedPassword;
};

void PrintTo(const CredentialCase& c, std::ostream* os) { *os << c.name; }

class TurnCredentialsTest : public testing::TestWithParam<CredentialCase> {};

TEST_P(TurnCredentialsTest, ReadFromEnvironment) {
    const CredentialCase& c = GetParam();
    // Both variables are set or removed for every row, so nothing inherited from the shell or an
    // earlier row can reach the result.
    for (const auto& [name, value] :
         {std::pair{"QXRTC_TURN_USER", c.user}, std::pair{"QXRTC_TURN_PASSWORD", c.password}}) {
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    const TurnCredentials credentials = TurnCredentials::fromEnvironment();
    EXPECT_EQ(credentials.user, c.expectedUser);
    EXPECT_EQ(credentials.password, c.expectedPassword);
}

// The two values fall back separately: an unset user becomes "quexon", an unset password becomes
// empty.
INSTANTIATE_TEST_SUITE_P(
    Table, TurnCredentialsTest,
    testing::Values(CredentialCase{"Defaults", nullptr, nullptr, "quexon", ""},
                    CredentialCase{"PasswordOnly", nullptr, "abcdefg", "quexon", "abcdefg"},
                    CredentialCase{"Both", "studio", "pw", "studio", "pw"}),
    [](const testing::TestParamInfo<CredentialCase>& info) { return std::string(info.param.name); });

TEST(PeerConnectionConfigTest, TransportSettings) {
    const auto config = peerConnectionConfig("198.18.0.1", 3478, TurnCredentials{"u", "p"});
    EXPECT_EQ(config.servers, turnIceServers("198.18.0.1", 3478, TurnCredentials{"u", "p"}));
    EXPECT_EQ(config.type, webrtc::PeerConnectionInterface::kAll);
    // This turns off ICE's own TCP candidates. Reaching the TURN server over TCP is a separate
    // matter and stays possible through the second server entry.
    EXPECT_EQ(config.tcp_candidate_policy, webrtc::PeerConnectionInterface::kTcpCandidatePolicyDisabled);
    EXPECT_EQ(config.continual_gathering_policy, webrtc::PeerConnectionInterface::GATHER_CONTINUALLY);
    EXPECT_EQ(config.sdp_semantics, webrtc::SdpSemantics::kUnifiedPlan);
}

TEST(PeerConnectionConfigTest, NoTurnServersWithoutPassword) {
    // Must exist before the call below, or the warning would not be captured.
    test::SdkLogCapture logs;
    // Host and port are the same as in the test above, so the empty password alone removes the
    // servers.
    EXPECT_TRUE(peerConnectionConfig("198.18.0.1", 3478, TurnCredentials{"quexon", ""}).servers.empty());
    EXPECT_EQ(logs.countContaining("warning [QuexonRtcEngineImpl]: QXRTC_TURN_PASSWORD is not set: no TURN servers"),
              1);
}

}  // namespace
}  // namespace qxrtc
