// File back end of the wave-input layer: device lists from the environment, tone and WAV sources.
#include "platform/wavein/file_wave_in_backend.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "platform/wavein/tone_capture.h"
#include "platform/wavein/wav_file_capture.h"

namespace {

// Builds wave-input devices from environment text. list() splits the variables into entries and
// stores each source as plain text; open() later interprets that text, as a tone after the "tone:"
// prefix and as a WAV path otherwise. A mistyped source is therefore still listed, and shows up as
// a null capture from open().
constexpr int kDefaultTonePeak = 8192;

// The parts are views into `text`, so its storage must outlive them. Empty parts are dropped:
// "a;;b;" gives "a" and "b".
std::vector<std::string_view> Split(std::string_view text) {
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const size_t end = text.find(';');
        const std::string_view part = text.substr(0, end);
        if (!part.empty()) parts.push_back(part);
        // Without this exit, npos + 1 would wrap to 0, remove nothing and repeat the last part
        // forever.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return parts;
}

// An unset variable reads as empty text and so lists no devices; a string_view must not be built
// from a null pointer.
std::string_view Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// "HZ" or "HZ:PEAK" after "tone:"; false for anything else.
bool ParseTone(std::string_view spec, double& hz, int& peak) {
    const size_t colon = spec.find(':');
    const std::string_view hzText = spec.substr(0, colon);
    const auto hzResult = std::from_chars(hzText.data(), hzText.data() + hzText.size(), hz);
    // from_chars stops at the first character it cannot use, so the end check is what refuses
    // "440x". Writing !(hz > 0) also refuses NaN, which hz <= 0 would let through.
    if (hzResult.ec != std::errc() || hzResult.ptr != hzText.data() + hzText.size() || !(hz > 0))
        return false;
    peak = kDefaultTonePeak;
    if (colon == std::string_view::npos) return true;
    const std::string_view peakText = spec.substr(colon + 1);
    const auto peakResult = std::from_chars(peakText.data(), peakText.data() + peakText.size(), peak);
    // A colon promises a peak: "440:" fails on the empty number, and "440:40000" fails the range
    // that fits a 16-bit sample.
    return peakResult.ec == std::errc() && peakResult.ptr == peakText.data() + peakText.size() && peak >= 1 &&
           peak <= 32767;
}

}  // namespace

void FileWaveInBackend::list(std::vector<WaveInDeviceInfo>& inputs, std::vector<WaveInDeviceInfo>& outputs) {
    for (const std::string_view entry : Split(Environment("TANDREL_WAVEIN_DEVICES"))) {
        const size_t equals = entry.find('=');
        // Skips an entry with no "=" or no name and goes on with the others.
        if (equals == std::string_view::npos || equals == 0) continue;
        WaveInDeviceInfo info;
        info.productName = std::string(entry.substr(0, equals));
        info.source = std::string(entry.substr(equals + 1));
        inputs.push_back(std::move(info));
    }
    for (const std::string_view name : Split(Environment("TANDREL_WAVEOUT_DEVICES"))) {
        WaveInDeviceInfo info;
        info.productName = std::string(name);
        outputs.push_back(std::move(info));
    }
}

std::unique_ptr<WaveInCapture> FileWaveInBackend::open(const WaveInDeviceInfo& device,
                                                       const WAVEFORMATEX& format) {
    constexpr std::string_view kTone = "tone:";
    const std::string_view source = device.source;
    if (source.substr(0, kTone.size()) == kTone) {
        double hz = 0;
        int peak = 0;
        if (!ParseTone(source.substr(kTone.size()), hz, peak)) return nullptr;
        return std::make_unique<ToneCapture>(format, hz, peak);
    }
    return WavFileCapture::Load(device.source, format);
}
