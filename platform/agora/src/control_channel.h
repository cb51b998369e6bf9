// ControlChannel: the stand-in's run-time trigger, a FIFO (AGORA_STANDIN_CONTROL) from which a test
// writes one command per line. The simulated channel knows these (AGORA_STANDIN_AFTER_JOIN takes them
// too):
//   user_join UID [VOLUME]           a remote user arrives (while joined; volume 0-255, default 100)
//   user_leave UID [REASON]          a remote user that is there leaves
//   volume UID VOLUME                a remote user's volume in the next indications
//   error CODE [MESSAGE]             onError, e.g. "error 109" for an expired token
//   warning CODE [MESSAGE]           onWarning
//   request_token                    onRequestToken
//   token_will_expire                onTokenPrivilegeWillExpire with the current token
//   rejoin                           onRejoinChannelSuccess (while joined)
//   audio_quality UID Q DELAY LOST   onAudioQuality
//   network_quality UID TX RX        onNetworkQuality
//   lastmile_quality Q               onLastmileQuality
//   rtc_stats                        onRtcStats
//   device_state ID TYPE STATE       onAudioDeviceStateChanged
//   record_format RATE CHANNELS      the recorded frames change format from the next frame on
// Unknown commands are written to the call log as "ignoredCommand".
//
// A reader thread "agora_control" hands each complete line to the callback; stop() wakes and joins
// it. The FIFO is created when missing and kept open for writing too, so writers may come and go.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace agora::standin {

class ControlChannel final {
public:
    using LineHandler = std::function<void(const std::string& line)>;

    ControlChannel() = default;
    ~ControlChannel();
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    // False when `path` is neither a FIFO nor creatable as one.
    bool start(const std::string& path, LineHandler handler);
    void stop();

private:
    void run();

    LineHandler m_handler;
    int m_readFd = -1;
    int m_keepOpenFd = -1;
    int m_wakeFds[2] = {-1, -1};
    std::thread m_thread;
};

}  // namespace agora::standin
