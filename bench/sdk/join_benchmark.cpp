// The join through the real Janus: how long the SDK takes from joinChannel to onJoinChannelSuccess,
// against how long tools/guest (aiortc) takes from its connection to the front to its "webrtcup", in one
// run, in the same room, one join at a time, alternating. Prints both medians and their ratio.
//
// Runs inside a private network namespace (Janus never uses loopback for media): started outside one,
// it runs itself again through tools/netns/run_in_netns.py. Usage: qxrtc_join_benchmark [JOINS], at
// least 10 joins each (default 15). Main thread only, besides the engine's and the peers' readers.
#include <qxrtc/qxrtc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "event_recorder.h"
#include "room_harness.h"

namespace {

using namespace std::chrono_literals;
using qxrtc::test::EventRecorder;
using qxrtc::test::PeerProcess;
using qxrtc::test::RoomHarness;

constexpr int kMinJoins = 10;
constexpr int kDefaultJoins = 15;
constexpr const char* kRoom = "5301";
constexpr int kNoTurnPort = 3478;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One engine join and leave; the milliseconds from joinChannel to onJoinChannelSuccess, or -1.
double engineJoin(qxrtc::IRtcEngine& engine, const EventRecorder& events, int nth) {
    const auto start = std::chrono::steady_clock::now();
    if (engine.joinChannel(kRoom, 0) != qxrtc::kResultOk) {
        return -1;
    }
    const auto joined = events.waitFor("onJoinChannelSuccess", nth, 30s);
    engine.leaveChannel();
    if (!joined) {
        return -1;
    }
    return std::chrono::duration<double, std::milli>(joined->at - start).count();
}

// One guest join and leave; the milliseconds from the front accepting its connection to its
// "published" (Janus's webrtcup for its publisher), or -1.
double guestJoin(RoomHarness& harness, int nth) {
    const int connectedBefore = harness.front().countEvents("connected");
    PeerProcess& guest = harness.startGuest("guest-" + std::to_string(nth), kRoom, 440);
    const auto published = guest.waitEvent("published", 60s);
    const auto connected = harness.front().waitEvent("connected", 5s, {}, connectedBefore);
    guest.send("leave");
    guest.waitEvent("left", 20s);
    guest.waitExit(20s);
    if (!published || !connected) {
        return -1;
    }
    return ((*published)["time"].asDouble() - (*connected)["time"].asDouble()) * 1000;
}

int run(int joins) {
    RoomHarness harness;
    if (!harness.startFront() || !harness.startDispatch(kNoTurnPort)) {
        return 1;
    }
    ::unsetenv("QXRTC_TURN_PASSWORD");
    EventRecorder events;
    qxrtc::IRtcEngine* engine = createQxRtcEngine();
    const qxrtc::EngineContext context{&events, "join-benchmark"};
    if (engine == nullptr || engine->initialize(context) != qxrtc::kResultOk) {
        std::fprintf(stderr, "the engine did not initialise\n");
        return 1;
    }
    engine->setLogFile(harness.path("sdk.log").c_str());

    // One join of each first, not counted: the room exists and caches are warm for both.
    int engineJoins = 0;
    const bool warm = engineJoin(*engine, events, engineJoins++) >= 0 && guestJoin(harness, 0) >= 0;
    std::vector<double> ours;
    std::vector<double> theirs;
    for (int i = 1; warm && i <= joins; ++i) {
        const double our = engineJoin(*engine, events, engineJoins++);
        const double guest = guestJoin(harness, i);
        if (our < 0 || guest < 0) {
            std::fprintf(stderr, "join %d failed (sdk %.1f ms, guest %.1f ms); files in %s\n", i, our, guest,
                         harness.dir().c_str());
            break;
        }
        std::printf("join %2d: sdk %7.1f ms   guest %7.1f ms\n", i, our, guest);
        std::fflush(stdout);
        ours.push_back(our);
        theirs.push_back(guest);
    }
    engine->release();
    if (static_cast<int>(ours.size()) != joins) {
        return 1;
    }
    const double ourMedian = median(ours);
    const double theirMedian = median(theirs);
    std::printf("median over %d joins: sdk %.1f ms, guest %.1f ms\n", joins, ourMedian, theirMedian);
    std::printf("ratio sdk/guest: %.2f (goal: at most 1.2)\n", ourMedian / theirMedian);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int joins = argc > 1 ? std::atoi(argv[1]) : kDefaultJoins;
    if (joins < kMinJoins) {
        std::fprintf(stderr, "usage: %s [JOINS], JOINS at least %d\n", argv[0], kMinJoins);
        return 2;
    }
    if (std::getenv("TANDREL_NETNS_ADDR") == nullptr) {
        const std::string runner = std::string(TANDREL_SOURCE_DIR) + "/tools/netns/run_in_netns.py";
        char self[4096] = {};
        if (::readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0) {
            std::perror("/proc/self/exe");
            return 1;
        }
        const std::string count = std::to_string(joins);
        std::vector<const char*> args{TANDREL_PYTHON, runner.c_str(), "--timeout",   "900",
                                      "--",           self,           count.c_str(), nullptr};
        ::execv(TANDREL_PYTHON, const_cast<char* const*>(args.data()));
        std::perror("run_in_netns.py");
        return 1;
    }
    return run(joins);
}
