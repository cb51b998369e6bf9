// Fuzz target: the Janus session client's handling of gateway messages (QuexonRtcSignal::onMessage,
// called as the WebSocket service thread calls it): transaction dispatch, the videoroom and push
// events, with every form, type and size of member.
//
// Input: gateway messages, one per line. "$T" in a line stands for the transaction of the client's
// latest request, so that replies reach pending requests and the flows go on (session, attach, room,
// join, subscribers). The client is connected without a socket: the transport drops its requests with a
// log line, from which the target reads them back.
//
// Property: beside running clean under the sanitizers, the client never reports an id to the engine
// that the gateway did not send.
#include <json/value.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "sdk/engine/json_parse.h"
#include "sdk/signal/janus_json.h"
#include "sdk/signal/quexon_rtc_signal.h"

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

// Keeps the transaction of the last request the transport dropped.
class RequestSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::string lastTransaction() {
        std::lock_guard<std::mutex> lock(mutex_);
        return m_lastTransaction;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        m_lastTransaction.clear();
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        constexpr std::string_view kDropped = "[QuexonWebsocket]: no send message: ";
        const std::string_view line(msg.payload.data(), msg.payload.size());
        if (line.substr(0, kDropped.size()) != kDropped) {
            return;
        }
        const std::optional<Json::Value> request =
            qxrtc::parseJson(std::string(line.substr(kDropped.size())));
        if (request) {
            if (const std::optional<std::string> transaction =
                    qxrtc::JanusJson::readText(*request, "transaction")) {
                m_lastTransaction = *transaction;
            }
        }
    }
    void flush_() override {}

private:
    std::string m_lastTransaction;
};

// Every number and decimal text the gateway sent, as ids.
void collectIds(const Json::Value& value, std::set<std::uint64_t>& ids) {
    if (value.isObject() || value.isArray()) {
        for (const Json::Value& element : value) {
            collectIds(element, ids);
        }
        return;
    }
    Json::Value holder(Json::objectValue);
    holder["v"] = value;
    if (const std::optional<std::uint64_t> id = qxrtc::JanusJson::readId(holder, "v")) {
        ids.insert(*id);
    }
}

class IdCheckingHandler : public qxrtc::RtcEventHandler {
public:
    explicit IdCheckingHandler(const std::set<std::uint64_t>& sent) : m_sent(sent) {}

    void onPublisherJoined(std::uint64_t handleId, std::uint64_t feedId) override {
        sentIds({handleId, feedId});
    }
    void onPublisherRemoteJsep(qxrtc::JanusHandle handle, const Json::Value& jsep) override {
        sentIds({handle.handleId});
        check(jsep.isObject());
    }
    void subscriberHandleRemoteJsep(std::uint64_t handleId, std::uint64_t feedId, std::string,
                                    const Json::Value& jsep) override {
        sentIds({handleId, feedId});
        check(jsep.isObject());
    }
    void onLeaving(std::uint64_t handleId, std::uint64_t feedId, std::string) override {
        sentIds({handleId, feedId});
    }
    void onJoinSuccess(std::uint64_t handleId) override { sentIds({handleId}); }
    void onSignalConnected() override {}
    void onSignalClosed() override {}
    void onSignalError(int) override {}
    void onSignalWarning(int) override {}
    void onRPSAddSuccess() override {}
    void onRPSRemoveSuccess() override {}
    void onRPSError(int) override {}
    void onRPSReceiveUrl(std::string url) override { check(!url.empty()); }
    void onRPSVolIndicateType(int) override {}

private:
    void sentIds(std::initializer_list<std::uint64_t> ids) {
        for (const std::uint64_t id : ids) {
            check(m_sent.contains(id));
        }
    }

    const std::set<std::uint64_t>& m_sent;
};

std::shared_ptr<RequestSink> installSink() {
    auto sink = std::make_shared<RequestSink>();
    auto logger = std::make_shared<spdlog::logger>("fuzz", sink);
    // Every level, so that every log line the client builds is built.
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
    return sink;
}

std::string withTransaction(std::string line, const std::string& transaction) {
    for (std::size_t at = line.find("$T"); at != std::string::npos;
         at = line.find("$T", at + transaction.size())) {
        line.replace(at, 2, transaction);
    }
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::shared_ptr<RequestSink> sink = installSink();
    sink->clear();
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::set<std::uint64_t> sentIds;
    IdCheckingHandler handler(sentIds);
    {
        qxrtc::QuexonRtcSignal signal;
        signal.setHandler(&handler);
        signal.onConnected();
        std::size_t start = 0;
        while (start <= input.size()) {
            const std::size_t end = std::min(input.find('\n', start), input.size());
            const std::string line =
                withTransaction(input.substr(start, end - start), sink->lastTransaction());
            start = end + 1;
            if (const std::optional<Json::Value> message = qxrtc::parseJson(line)) {
                collectIds(*message, sentIds);
            }
            signal.onMessage(line);
        }
    }
    return 0;
}
