// WaveInBackend: where the wave-input devices come from (PulseAudio or the file back end).
//
// A back end lists its devices and opens a capture on one of them. It holds no state of its own
// between calls, so any thread may use it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/wavein/wave_in_capture.h"
#include "platform/wavein/wavein.h"

struct WaveInDeviceInfo {
    std::string productName;  // full UTF-8 name; the API cuts it to 31 characters
    std::string source;       // what the back end opens (a PulseAudio source name, a file, a tone)
    int channels = 2;         // most channels the device takes
};

class WaveInBackend {
public:
    virtual ~WaveInBackend() = default;

    // The back end TANDREL_WAVEIN_BACKEND names: "pulse" (also when unset) or "file"; any other
    // value gives a back end without devices.
    static std::unique_ptr<WaveInBackend> FromEnvironment();

    virtual void list(std::vector<WaveInDeviceInfo>& inputs, std::vector<WaveInDeviceInfo>& outputs) = 0;
    // A capture of `device` in `format` (already checked: 16-bit PCM, 1 to 8 channels), or null.
    virtual std::unique_ptr<WaveInCapture> open(const WaveInDeviceInfo& device,
                                                const WAVEFORMATEX& format) = 0;
};
