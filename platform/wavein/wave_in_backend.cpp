// Choice of the wave-input back end from the environment.
#include "platform/wavein/wave_in_backend.h"

#include <cstdlib>
#include <string_view>

#include "platform/wavein/file_wave_in_backend.h"
#include "platform/wavein/pulse_wave_in_backend.h"

namespace {

// Builds a new back end on each call from the value of an environment variable; a value it does
// not know gets the class below, which adds no devices and opens nothing, so callers get an object
// to call in every case.
class NoWaveInBackend final : public WaveInBackend {
public:
    void list(std::vector<WaveInDeviceInfo>&, std::vector<WaveInDeviceInfo>&) override {}
    std::unique_ptr<WaveInCapture> open(const WaveInDeviceInfo&, const WAVEFORMATEX&) override {
        return nullptr;
    }
};

}  // namespace

std::unique_ptr<WaveInBackend> WaveInBackend::FromEnvironment() {
    const char* value = std::getenv("TANDREL_WAVEIN_BACKEND");
    // getenv returns null for an unset variable, and a string_view must not be built from null.
    const std::string_view name = value ? value : "";
    if (name.empty() || name == "pulse") return std::make_unique<PulseWaveInBackend>();
    if (name == "file") return std::make_unique<FileWaveInBackend>();
    return std::make_unique<NoWaveInBackend>();
}
