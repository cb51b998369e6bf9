// Reading the dispatch answer. Any thread.
#include "sdk/engine/dispatch_answer.h"

#include <charconv>
#include <optional>

#include "sdk/engine/json_parse.h"

namespace qxrtc {
namespace {

std::optional<std::string> memberText(const Json::Value& root, const char* name) {
    if (!root.isObject() || !root.isMember(name)) {
        return std::nullopt;
    }
    const Json::Value& value = root[name];
    if (value.isString() || value.isBool() || value.isIntegral() || value.isDouble()) {
        return value.asString();
    }
    return std::nullopt;
}

// Empty text is "no value"; anything else must be a port number written in decimal.
bool portOf(const std::string& text, int& port) {
    if (text.empty()) {
        return true;
    }
    int value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (result.ec != std::errc() || result.ptr != end || value < 0 || value > 65535) {
        return false;
    }
    port = value;
    return true;
}

}  // namespace

DispatchAnswer DispatchAnswer::parse(const std::string& body) {
    DispatchAnswer answer;
    const std::optional<Json::Value> parsed = parseJson(body);
    if (!parsed) {
        return answer;
    }
    const Json::Value& root = *parsed;
    answer.status = Status::kMissingMember;
    const auto stunIp = memberText(root, "stunServerIp");
    if (!stunIp) return answer;
    const auto signalIp = memberText(root, "signalServerIp");
    if (!signalIp) return answer;
    const auto stunPort = memberText(root, "stunServerPort");
    if (!stunPort) return answer;
    const auto signalPort = memberText(root, "signalServerPort");
    if (!signalPort) return answer;

    answer.stunServerIp = *stunIp;
    answer.signalServerIp = *signalIp;
    answer.stunServerPort = *stunPort;
    answer.signalServerPort = *signalPort;
    answer.channelId = memberText(root, "channelId").value_or("");
    if (!portOf(answer.stunServerPort, answer.stunPort) ||
        !portOf(answer.signalServerPort, answer.signalPort)) {
        answer.status = Status::kBadPort;
        return answer;
    }
    const bool complete = !answer.stunServerIp.empty() && !answer.signalServerIp.empty() &&
                          !answer.stunServerPort.empty() && !answer.signalServerPort.empty();
    answer.status = complete ? Status::kComplete : Status::kIncomplete;
    return answer;
}

}  // namespace qxrtc
