// The real peers of one integration test or benchmark run, all inside the private network namespace the
// run was started in (tools/netns/run_in_netns.py): the gateway front with its own Janus, the dispatch
// service naming that front, optionally coturn and an RTMP server, aiortc guests and browser guests (the
// front's guest page in headless chromium). It also sets the
// SDK's settings (dispatch endpoints, file audio device with a tone as the microphone, log folder) and
// reads back what the front recorded. Everything it starts is stopped when it goes. Test thread only.
#pragma once

#include <json/value.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "peer_process.h"

namespace qxrtc::test {

class RoomHarness {
public:
    // `micHz`: the tone our microphone sends.
    explicit RoomHarness(double micHz = 1000);
    ~RoomHarness();
    RoomHarness(const RoomHarness&) = delete;
    RoomHarness& operator=(const RoomHarness&) = delete;

    // False (with the reason on stderr) when the run is not inside the namespace.
    bool inNamespace() const { return !m_address.empty(); }
    const std::string& address() const { return m_address; }
    const std::string& dir() const { return m_dir; }
    std::string path(const std::string& name) const { return m_dir + "/" + name; }

    bool startFront();
    // The dispatch service answering with the front as gateway and (address, turnPort) as TURN server.
    bool startDispatch(int turnPort);
    // coturn with one user; the password reaches it in its environment only.
    bool startTurn(const std::string& user, const std::string& password);
    bool startRtmpServer();

    PeerProcess& front() { return *m_front; }
    int frontPort() const { return m_frontPort; }
    std::string frontUrl() const { return "ws://" + m_address + ":" + std::to_string(m_frontPort); }
    // The guest page, which the front serves on its own port.
    std::string pageUrl() const { return "http://" + m_address + ":" + std::to_string(m_frontPort) + "/"; }
    int turnPort() const { return m_turnPort; }
    // coturn's own log (its folder is made in dir()).
    const std::string& turnLogPath() const { return m_turnLogPath; }
    const std::string& rtmpUrl() const { return m_rtmpUrl; }

    // A guest publishing a tone of `hz` in `room`, recording into dir()/name.
    PeerProcess& startGuest(const std::string& name, const std::string& room, double hz,
                            const std::vector<std::string>& extra = {},
                            const std::vector<std::string>& extraEnv = {});

    // The guest page in headless chromium (tools/guest/browser_guest.py) joining `room` as `name`, its
    // microphone a tone of `hz`; the browser's profile and logs go to dir()/name.
    PeerProcess& startBrowserGuest(const std::string& name, const std::string& room, double hz);

    // The display names of the guests started so far, aiortc and browser alike.
    const std::vector<std::string>& guestNames() const { return m_guestNames; }
    // What the front saw, in order: {"connection", "from", "message"} objects.
    std::vector<Json::Value> frontRecord() const;
    // The request targets the dispatch service got, in order.
    std::vector<std::string> dispatchQueries() const;
    // The SDK log file (flushed by release) and what our speaker played.
    std::string sdkLogPath() const { return path("sdk.log"); }
    std::string playedPath() const { return path("played.wav"); }

private:
    std::string m_dir;
    std::string m_address;
    std::string m_iface;
    std::unique_ptr<PeerProcess> m_front;
    int m_frontPort = 0;
    std::unique_ptr<PeerProcess> m_dispatch;
    std::unique_ptr<PeerProcess> m_turn;
    int m_turnPort = 0;
    std::string m_turnLogPath;
    std::unique_ptr<PeerProcess> m_rtmp;
    std::string m_rtmpUrl;
    std::vector<std::unique_ptr<PeerProcess>> m_guests;
    std::vector<std::string> m_guestNames;
};

// Reads a whole text file ("" when missing).
std::string readTextFile(const std::string& path);

}  // namespace qxrtc::test
