// The dispatch answer: any body is read without a crash, and what the answer reports agrees with its
// status (a complete answer has four values and port numbers, only a JSON body gets past kNotJson).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sdk/engine/dispatch_answer.h"
#include "sdk/engine/json_parse.h"

namespace {

void check(bool property) {
    if (!property) {
        std::abort();
    }
}

bool isPort(int port) { return port >= 0 && port <= 65535; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const qxrtc::DispatchAnswer answer = qxrtc::DispatchAnswer::parse(body);
    using Status = qxrtc::DispatchAnswer::Status;
    check((answer.status == Status::kNotJson) == !qxrtc::parseJson(body).has_value());
    if (answer.status == Status::kComplete) {
        check(!answer.stunServerIp.empty() && !answer.signalServerIp.empty());
        check(!answer.stunServerPort.empty() && !answer.signalServerPort.empty());
    }
    if (answer.status == Status::kComplete || answer.status == Status::kIncomplete) {
        check(isPort(answer.stunPort) && isPort(answer.signalPort));
        check(!answer.stunServerPort.empty() || answer.stunPort == 0);
        check(!answer.signalServerPort.empty() || answer.signalPort == 0);
    }
    return 0;
}
