// Test fixtures of the peer-connection side: an RTC thread with a factory on the file audio device, a
// PcEngineLink that records what the manager asks of the engine, and a PcEventHandler that records
// what the observers report.
#pragma once

#include <rtc_base/thread.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/engine/pc_engine_link.h"
#include "sdk/engine/pc_factory.h"
#include "sdk/engine/peer_connection_manager.h"

namespace qxrtc::test {

inline constexpr std::chrono::seconds kEventTimeout{20};

// Thread-safe record of the link calls; waits take a predicate over the record.
class RecordingLink : public PcEngineLink {
public:
    struct Record {
        std::vector<std::pair<uint64_t, std::string>> offers;   // handle id, SDP text
        std::vector<std::pair<uint64_t, std::string>> answers;  // handle id, SDP text
        std::vector<std::pair<uint64_t, std::string>> candidates;
        std::vector<uint64_t> completed;
        std::vector<std::pair<uint64_t, int>> offline;  // feed id, reason
        int reconnects = 0;
    };

    bool publisherCreateOffer(uint64_t handleId, const webrtc::SessionDescriptionInterface* offer) override;
    bool subscriberCreateAnswer(uint64_t handleId,
                                const webrtc::SessionDescriptionInterface* answer) override;
    bool trickleCandidate(uint64_t handleId, const webrtc::IceCandidateInterface* candidate) override;
    bool trickleCandidateComplete(uint64_t handleId) override;
    void reconnect() override;
    void userOffline(uint64_t feedId, int reason) override;

    // When false the link behaves as if there were no signalling client.
    void setSignalling(bool present);
    Record record() const;
    bool waitFor(const std::function<bool(const Record&)>& done) const;
    // Called after each record change, outside the lock (tests forward offers and answers from it).
    void setOnChange(std::function<void()> onChange);

private:
    bool change(const std::function<void(Record&)>& update);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    Record m_record;
    bool m_signalling = true;
    std::function<void()> m_onChange;
};

// An RTC thread "rtc_thread" and a factory on the file audio device (QXRTC_AUDIO=file and the given
// WAV files, empty for silence and discard).
class PcEnv {
public:
    explicit PcEnv(const std::string& input = "", const std::string& output = "");
    ~PcEnv();

    rtc::Thread* thread() { return m_thread.get(); }
    PcFactory& factory() { return m_factory; }

private:
    std::unique_ptr<rtc::Thread> m_thread;
    PcFactory m_factory;
};

// PcEnv with a manager over a recording link. The TURN server is on loopback where nothing listens:
// tests outside a private network namespace send nothing beyond this host.
class ManagerEnv {
public:
    ManagerEnv() : manager(env.thread(), env.factory(), link) { manager.setTurnServer("127.0.0.1", 9); }

    const int turnPasswordSet = setenv("QXRTC_TURN_PASSWORD", "pctest1", 1);
    PcEnv env;
    RecordingLink link;
    PeerConnectionManager manager;
};

}  // namespace qxrtc::test
