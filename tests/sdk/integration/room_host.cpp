// The host of one room for the drills with many rooms: the SDK as an application uses it (public header,
// shared library), in a process of its own because the engine is one per process. It joins the room
// through the dispatch service that the SDK's settings name, with the audio and log settings it is given
// in its environment, and prints every engine event as a JSON line on stdout: {"event", "time" (wall
// clock, seconds), "uid" or "code", "message"}. It leaves and releases when its stdin ends, or on
// SIGTERM.
//
// Usage: qxrtc_room_host --room ROOM --log FILE [--uid UID]
// Events arrive on the engine's threads; one mutex keeps the lines whole. The main thread waits.
#include <qxrtc/qxrtc.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr uint32_t kLogFilterDebug = 0x080F;

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

class PrintingHandler final : public qxrtc::IRtcEngineEventHandler {
public:
    void onWarning(int warn, const char* message) override { print("onWarning", "code", warn, message); }
    void onError(int error, const char* message) override { print("onError", "code", error, message); }
    void onJoinChannelSuccess(uint64_t uid, uint64_t) override { print("onJoinChannelSuccess", "uid", uid); }
    void onLeaveChannel() override { print("onLeaveChannel"); }
    void onUserJoined(uint64_t uid, uint64_t) override { print("onUserJoined", "uid", uid); }
    void onUserOffline(uint64_t uid, int) override { print("onUserOffline", "uid", uid); }
    void onConnectionLost() override { print("onConnectionLost"); }

    template <typename Number>
    void print(const char* event, const char* key = nullptr, Number value = 0,
               const char* message = nullptr) {
        const double now =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        std::string line = "{\"event\": " + quoted(event) + ", \"time\": " + std::to_string(now);
        if (key != nullptr) {
            line += ", " + quoted(key) + ": " + std::to_string(value);
        }
        if (message != nullptr) {
            line += ", \"message\": " + quoted(message);
        }
        line += "}\n";
        std::lock_guard lock(m_outputMutex);
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    }
    void print(const char* event) { print<int>(event); }

private:
    std::mutex m_outputMutex;
};

const char* option(int argc, char** argv, const char* name, const char* fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            return argv[i + 1];
        }
    }
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const char* room = option(argc, argv, "--room", nullptr);
    const char* logFile = option(argc, argv, "--log", nullptr);
    const uint64_t uid = std::strtoull(option(argc, argv, "--uid", "0"), nullptr, 10);
    if (room == nullptr || logFile == nullptr) {
        std::fputs("usage: qxrtc_room_host --room ROOM --log FILE [--uid UID]\n", stderr);
        return 2;
    }
    // SIGTERM ends the wait for stdin below like its end does, so the leave still happens.
    struct sigaction onTerm {};
    onTerm.sa_handler = [](int) {};
    ::sigaction(SIGTERM, &onTerm, nullptr);

    PrintingHandler handler;
    qxrtc::IRtcEngine* engine = createQxRtcEngine();
    if (engine == nullptr ||
        engine->initialize(qxrtc::EngineContext{&handler, "drill"}) != qxrtc::kResultOk) {
        handler.print("error");
        return 1;
    }
    engine->setLogFile(logFile);
    engine->setLogFilter(kLogFilterDebug);
    if (engine->joinChannel(room, uid) != qxrtc::kResultOk) {
        handler.print("error");
        engine->release();
        return 1;
    }
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    engine->leaveChannel();
    engine->release();
    return 0;
}
