// What the engine tests look at inside the engine: its live peer connections, a connection's ICE
// failure raised on the RTC thread as its observer would, and a line wanted without a join. A friend of QuexonRtcEngineImpl, for tests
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

    // The line wanted as a join leaves it, without a dispatch service or a gateway: gateway events that
    // a test raises directly are acted on as on a joined line.
    static void wantLine(QuexonRtcEngineImpl& engine) { engine.m_isRetryEnabled.store(true); }
};

}  // namespace qxrtc::test
