// The library's only export. Called by the application from one thread; it takes no lock.
#include "qxrtc/qxrtc.h"
#include "sdk/engine/quexon_rtc_engine_impl.h"

extern "C" QXRTC_API qxrtc::IRtcEngine* createQxRtcEngine() { return qxrtc::QuexonRtcEngineImpl::instance(); }
