// RecordingEventHandler: each call as text; a jsep is written as its "type" only.
#include "recording_event_handler.h"

#include <algorithm>

namespace qxrtc::test {

namespace {

// Writes each event handler call down as a line such as "onSignalError(1)", so tests can compare
// calls as plain strings. The overrides build the text and pass it to record(), which appends it
// under the mutex and wakes the waiters. The list only grows, and both waits search it from the
// start, so a call made before the wait counts too. A jsep that is no object or has no "type"
// shows as "?".
std::string jsepText(const Json::Value& jsep) {
    return jsep.isObject() ? jsep.get("type", "?").asString() : "?";
}

}  // namespace

void RecordingEventHandler::onPublisherJoined(std::uint64_t handleId, std::uint64_t feedId) {
    // Tests cut the feed id out of this text after the comma, so the order of the ids and the lack
    // of a space matter.
    record("onPublisherJoined(" + std::to_string(handleId) + "," + std::to_string(feedId) + ")");
}

void RecordingEventHandler::onPublisherRemoteJsep(JanusHandle handle, const Json::Value& jsep) {
    record("onPublisherRemoteJsep(" + std::to_string(handle.handleId) + "," + std::to_string(handle.feedId) +
           "," + jsepText(jsep) + ")");
}

void RecordingEventHandler::subscriberHandleRemoteJsep(std::uint64_t handleId, std::uint64_t feedId,
                                                       std::string display, const Json::Value& jsep) {
    record("subscriberHandleRemoteJsep(" + std::to_string(handleId) + "," + std::to_string(feedId) + "," +
           display + "," + jsepText(jsep) + ")");
}

void RecordingEventHandler::onLeaving(std::uint64_t handleId, std::uint64_t feedId, std::string display) {
    record("onLeaving(" + std::to_string(handleId) + "," + std::to_string(feedId) + "," + display + ")");
}

void RecordingEventHandler::onJoinSuccess(std::uint64_t handleId) {
    record("onJoinSuccess(" + std::to_string(handleId) + ")");
}

void RecordingEventHandler::onSignalConnected() { record("onSignalConnected()"); }

void RecordingEventHandler::onSignalClosed() { record("onSignalClosed()"); }

void RecordingEventHandler::onSignalError(int code) { record("onSignalError(" + std::to_string(code) + ")"); }

void RecordingEventHandler::onSignalWarning(int code) {
    record("onSignalWarning(" + std::to_string(code) + ")");
}

void RecordingEventHandler::onRPSAddSuccess() { record("onRPSAddSuccess()"); }

void RecordingEventHandler::onRPSRemoveSuccess() { record("onRPSRemoveSuccess()"); }

void RecordingEventHandler::onRPSError(int code) { record("onRPSError(" + std::to_string(code) + ")"); }

void RecordingEventHandler::onRPSReceiveUrl(std::string url) { record("onRPSReceiveUrl(" + url + ")"); }

void RecordingEventHandler::onRPSVolIndicateType(int type) {
    record("onRPSVolIndicateType(" + std::to_string(type) + ")");
}

std::vector<std::string> RecordingEventHandler::calls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

// Counts exact matches over the whole list, so `times` is a total: if the call was already made
// once, waiting for 2 needs just one more. Returns false when the limit passes first.
bool RecordingEventHandler::waitFor(const std::string& call, int times, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit,
                              [&] { return std::count(m_calls.begin(), m_calls.end(), call) >= times; });
}

std::optional<std::string> RecordingEventHandler::waitForPrefix(const std::string& prefix,
                                                                std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto found = m_calls.end();
    m_changed.wait_for(lock, limit, [&] {
        // Each wake-up searches afresh, because an append may move the vector and invalidate an
        // iterator found earlier. rfind with position 0 matches only at the start of the text.
        found = std::find_if(m_calls.begin(), m_calls.end(),
                             [&](const std::string& call) { return call.rfind(prefix, 0) == 0; });
        return found != m_calls.end();
    });
    if (found == m_calls.end()) {
        return std::nullopt;
    }
    // The lock is still held here, so the text is copied before another append can invalidate the
    // iterator.
    return *found;
}

void RecordingEventHandler::record(std::string call) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    // Waiters of both kinds may be blocked with different conditions, so all are woken and each
    // checks its own.
    m_changed.notify_all();
}

}  // namespace qxrtc::test
