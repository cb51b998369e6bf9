// The peer-connection test fixtures.
#include "pc_test_env.h"

#include <cstdlib>

namespace qxrtc::test {

// Records what a connection manager asks of its engine link, and sets up the RTC thread and
// factory the tests run on. Each link call becomes an update passed to change(), which applies it
// under the mutex, wakes waitFor() and then runs the callback. record() and waitFor() read the
// same guarded record from the test's side.
bool RecordingLink::change(const std::function<void(Record&)>& update) {
    bool signalling;
    std::function<void()> onChange;
    {
        // Flag and callback are copied under the lock so that the callback can run after it is
        // released. A callback that calls record() would otherwise deadlock on this non-recursive
        // mutex.
        std::lock_guard lock(m_mutex);
        update(m_record);
        signalling = m_signalling;
        onChange = m_onChange;
    }
    m_changed.notify_all();
    if (onChange) {
        onChange();
    }
    // The update is recorded even when signalling is off; only this result differs.
    return signalling;
}

bool RecordingLink::publisherCreateOffer(uint64_t handleId,
                                         const webrtc::SessionDescriptionInterface* offer) {
    std::string sdp;
    offer->ToString(&sdp);
    return change([&](Record& r) { r.offers.emplace_back(handleId, sdp); });
}

bool RecordingLink::subscriberCreateAnswer(uint64_t handleId,
                                           const webrtc::SessionDescriptionInterface* answer) {
    std::string sdp;
    answer->ToString(&sdp);
    return change([&](Record& r) { r.answers.emplace_back(handleId, sdp); });
}

bool RecordingLink::trickleCandidate(uint64_t handleId, const webrtc::IceCandidateInterface* candidate) {
    std::string line;
    candidate->ToString(&line);
    return change([&](Record& r) { r.candidates.emplace_back(handleId, line); });
}

bool RecordingLink::trickleCandidateComplete(uint64_t handleId) {
    return change([&](Record& r) { r.completed.push_back(handleId); });
}

void RecordingLink::reconnect() {
    change([](Record& r) { ++r.reconnects; });
}

void RecordingLink::userOffline(uint64_t feedId, int reason) {
    change([&](Record& r) { r.offline.emplace_back(feedId, reason); });
}

void RecordingLink::setSignalling(bool present) {
    std::lock_guard lock(m_mutex);
    m_signalling = present;
}

void RecordingLink::setOnChange(std::function<void()> onChange) {
    std::lock_guard lock(m_mutex);
    m_onChange = std::move(onChange);
}

RecordingLink::Record RecordingLink::record() const {
    std::lock_guard lock(m_mutex);
    return m_record;
}

bool RecordingLink::waitFor(const std::function<bool(const Record&)>& done) const {
    std::unique_lock lock(m_mutex);
    // The predicate runs with the mutex held, so it must use its argument and not call record().
    // On timeout the result is the predicate's final value.
    return m_changed.wait_for(lock, kEventTimeout, [&] { return done(m_record); });
}

PcEnv::PcEnv(const std::string& input, const std::string& output) : m_thread(rtc::Thread::Create()) {
    m_thread->SetName("rtc_thread", nullptr);
    m_thread->Start();
    // Set before the factory is created, because these variables choose the file audio device and
    // its files.
    setenv("QXRTC_AUDIO", "file", 1);
    setenv("QXRTC_AUDIO_INPUT", input.c_str(), 1);
    setenv("QXRTC_AUDIO_OUTPUT", output.c_str(), 1);
    m_thread->BlockingCall([this] { m_factory.createPcFactory(); });
    m_factory.createLocalAudioTrack();
}

PcEnv::~PcEnv() {
    // The factory was created on this thread, so it is released while the thread still runs.
    m_factory.release();
    m_thread->Stop();
}

}  // namespace qxrtc::test
