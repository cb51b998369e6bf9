// One peer connection of the SDK, belonging to one Janus plugin handle: the publisher connection that
// sends the microphone, or a subscriber connection that receives one remote publisher. The record is
// created, changed and destroyed on the RTC thread; other threads read it only under the connection
// map's mutex (the feed id, the timestamps and the level, which are atomic where two threads write).
#pragma once

#include <api/media_stream_interface.h>
#include <api/peer_connection_interface.h>
#include <api/scoped_refptr.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "sdk/engine/pc_observers.h"
#include "sdk/engine/sdp_context.h"
#include "sdk/webrtc-ext/audio_level_meter.h"

namespace qxrtc {

struct JanusConnection {
    JanusConnection(uint64_t handle, uint64_t feed) : handleId(handle), feedId(feed) {}

    uint64_t handleId;  // the Janus handle the connection belongs to
    uint64_t feedId;    // own id (publisher) or the remote publisher's id (subscriber)
    rtc::scoped_refptr<webrtc::PeerConnectionInterface> peerConnection;  // null until created
    std::unique_ptr<RtcPcObserver> observer;                             // the connection's event source
    std::shared_ptr<SdpContext> sdpContext;                              // shared with its SDP observers
    rtc::scoped_refptr<webrtc::AudioTrackInterface> track;               // local track or the received one
    bool isPublisher = false;                                            // the own publisher connection
    int64_t createdAt = 0;                                               // monotonic ns, set once at creation
    std::atomic<int64_t> connectedAt{0};  // monotonic ns of ICE connected, and again of the join success
    std::atomic<uint8_t> level{0};        // smoothed audio level for the volume indication
    AudioLevelMeter receivedLevel;        // sink on the received track (subscriber)
    std::atomic<bool> hasReceivedTrack{false};  // receivedLevel is attached to `track`
};

}  // namespace qxrtc
