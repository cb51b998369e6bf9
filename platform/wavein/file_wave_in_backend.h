// FileWaveInBackend: wave-input devices made of files and tones, for tests and headless runs.
//
// TANDREL_WAVEIN_DEVICES lists the input devices as "name=source" pairs separated by ";" (the name
// ends at the first "="); a source is "tone:HZ" or "tone:HZ:PEAK" (a sine of that frequency on
// every channel, peak 8192 unless given, 1 to 32767) or the path of a 16-bit PCM WAV file, played
// in a loop. TANDREL_WAVEOUT_DEVICES lists output device names separated by ";". The settings are
// read at every listing, on the calling thread.
#pragma once

#include "platform/wavein/wave_in_backend.h"

class FileWaveInBackend final : public WaveInBackend {
public:
    void list(std::vector<WaveInDeviceInfo>& inputs, std::vector<WaveInDeviceInfo>& outputs) override;
    std::unique_ptr<WaveInCapture> open(const WaveInDeviceInfo& device, const WAVEFORMATEX& format) override;
};
