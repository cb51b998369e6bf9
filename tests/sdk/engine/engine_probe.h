// What the engine tests look at inside the engine: its live peer connections, and a connection's ICE
// failure raised on the RTC thread as its observer would. A friend of QuexonRtcEngineImpl, for tests
// only; the test thread calls it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/engine/quexon_rtc_engine_impl.h"

namespace qxrtc::test {

struct EngineProbe {
    // Peer connections the engine holds now.
    static std::size_t connectionCount(QuexonRtcEngineImpl& engine) {
        return engine.m_pcManager ? engine.m_pcManager->connectionCount() : 0;
    }

    // The observer's report that the handle's connection failed ICE, on the RTC thread.
    static void iceFailed(QuexonRtcEngineImpl& engine, uint64_t handleId) {
        engine.m_rtcThread->BlockingCall([&] { engine.m_pcManager->onIceConnectionFailed(handleId); });
    }
};

}  // namespace qxrtc::test
