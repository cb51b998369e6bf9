// PulseWaveInBackend: every PulseAudio source (monitors of sinks included) is a wave-input device,
// named by its description; every sink is a wave-output device.
//
// Listing and opening connect to the server given by the usual PulseAudio settings (PULSE_SERVER or
// the user's runtime folder) without spawning one, on the calling thread, and give up after 1.5 s.
// A capture is a record stream read by the device's recording thread; a read that waits on the
// server ends when the device wakes it.
#pragma once

#include "platform/wavein/wave_in_backend.h"

class PulseWaveInBackend final : public WaveInBackend {
public:
    void list(std::vector<WaveInDeviceInfo>& inputs, std::vector<WaveInDeviceInfo>& outputs) override;
    std::unique_ptr<WaveInCapture> open(const WaveInDeviceInfo& device, const WAVEFORMATEX& format) override;
};
