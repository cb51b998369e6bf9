// The two functions the library exports by name: engine creation and the version.
// AGORA_STANDIN_FAIL containing "create" makes creation fail.
#include <cstdlib>
#include <string>

#include "agora/rtc_engine.h"
#include "simulated_rtc_engine.h"
#include "standin_settings.h"

AGORA_API agora::rtc::IRtcEngine* createAgoraRtcEngine() {
    if (agora::standin::StandinSettings::FromEnvironment().fails("create")) {
        return nullptr;
    }
    return new agora::standin::SimulatedRtcEngine();
}

AGORA_API const char* getAgoraRtcEngineVersion(int* build) {
    if (build != nullptr) {
        *build = 2411;
    }
    return "2.9.1-standin";
}
