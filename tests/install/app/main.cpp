// A small application built against the installed SDK: it takes the engine from the one export and
// releases it. Exit status 0 and "engine ok" when both worked.
#include <qxrtc/qxrtc.h>

#include <cstdio>

int main() {
    qxrtc::IRtcEngine* engine = createQxRtcEngine();
    if (engine == nullptr) {
        std::puts("createQxRtcEngine gave no engine");
        return 1;
    }
    const int released = engine->release();
    std::printf("engine ok, release %d\n", released);
    return released == qxrtc::kResultOk ? 0 : 1;
}
