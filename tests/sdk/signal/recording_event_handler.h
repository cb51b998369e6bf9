// RecordingEventHandler is an RtcEventHandler for tests: it writes every call down as one line of
// text, such as "onSignalError(1)", and lets the test wait for a call.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sdk/signal/rtc_event_handler.h"

namespace qxrtc::test {

class RecordingEventHandler : public RtcEventHandler {
public:
    void onPublisherJoined(std::uint64_t handleId, std::uint64_t feedId) override;
    void onPublisherRemoteJsep(JanusHandle handle, const Json::Value& jsep) override;
    void subscriberHandleRemoteJsep(std::uint64_t handleId, std::uint64_t feedId, std::string display,
                                    const Json::Value& jsep) override;
    void onLeaving(std::uint64_t handleId, std::uint64_t feedId, std::string display) override;
    void onJoinSuccess(std::uint64_t handleId) override;
    void onSignalConnected() override;
    void onSignalClosed() override;
    void onSignalError(int code) override;
    void onSignalWarning(int code) override;
    void onRPSAddSuccess() override;
    void onRPSRemoveSuccess() override;
    void onRPSError(int code) override;
    void onRPSReceiveUrl(std::string url) override;
    void onRPSVolIndicateType(int type) override;

    std::vector<std::string> calls();
    // Waits until `call` has been made `times` times in all.
    bool waitFor(const std::string& call, int times = 1,
                 std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits for a call that starts with `prefix`; the first such call.
    std::optional<std::string> waitForPrefix(const std::string& prefix,
                                             std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    void record(std::string call);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_calls;
};

}  // namespace qxrtc::test
