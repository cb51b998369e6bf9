// EngineThreadScope marks the current thread as one of the engine's own threads for the time it runs
// engine code that may call into the application, so that an operation the application calls from
// inside a callback can tell where it runs: a leave cannot join the WebSocket service thread from that
// thread, and a release cannot stop the thread it runs on. The mark is a thread-local (no lock, no
// allocation, fit for the audio threads); threads never marked are the application's.
#pragma once

namespace qxrtc {

enum class EngineThread {
    kApplication,  // not one of the engine's threads
    kMessage,      // the message thread (retries)
    kSignal,       // the WebSocket service thread (gateway events)
    kVolume,       // the volume-indication timer thread
    kAudio,        // the device module's capture and render threads (the frame observer)
};

class EngineThreadScope {
public:
    // Marks the current thread until the scope ends; scopes nest and restore the outer mark.
    explicit EngineThreadScope(EngineThread thread) : m_outer(s_current) { s_current = thread; }
    ~EngineThreadScope() { s_current = m_outer; }
    EngineThreadScope(const EngineThreadScope&) = delete;
    EngineThreadScope& operator=(const EngineThreadScope&) = delete;

    // Any thread: the mark of the current thread.
    static EngineThread current() { return s_current; }

private:
    inline static thread_local EngineThread s_current = EngineThread::kApplication;
    const EngineThread m_outer;
};

}  // namespace qxrtc
