// The wave-input API functions: argument checks, device list look-ups and the open devices.
#include "platform/wavein/wavein.h"

#include <string>

#include "platform/wavein/wave_in_directory.h"

namespace {

// Turns the C-style calls into operations on heap-allocated WaveInDevice objects. Counting
// replaces the shared device list, while capabilities and opening index into the one already kept.
// Opening checks its arguments, gets a capture from the list's back end, wraps it in a device and
// registers the pointer as the handle. Later calls look the handle up in that registry before they
// touch the device, and closing unregisters it before deleting it.
constexpr int kMaxChannels = 8;

// The UTF-16 form of a UTF-8 name, cut to MAXPNAMELEN - 1 code units without splitting a pair.
void CopyProductName(const std::string& utf8, char16_t (&out)[MAXPNAMELEN]) {
    std::u16string name;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte's high bits tell how many continuation bytes follow, -1 meaning it cannot
        // start a character. For C3 A9, extra is 1 and the code becomes (3 << 6) | 0x29 = 0xE9.
        const int extra = lead < 0x80           ? 0
                          : (lead >> 5) == 0x6  ? 1
                          : (lead >> 4) == 0xE  ? 2
                          : (lead >> 3) == 0x1E ? 3
                                                : -1;
        char32_t code = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
        // The last continuation byte must lie inside the string, so a name that ends in
        // mid-character is not read past its end.
        bool valid = extra >= 0 && i + static_cast<size_t>(extra) < utf8.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!valid || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            code = 0xFFFD;
            // Only the bad lead byte is skipped, so decoding picks up again at the next byte: C3
            // 28 gives U+FFFD followed by "(".
            i += 1;
        } else {
            i += 1 + static_cast<size_t>(extra);
        }
        if (code >= 0x10000) {
            // Codes above 0xFFFF need two units: U+1F3B5 leaves 0xF3B5 after the subtraction,
            // which splits into D83C and DFB5.
            name += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            name += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            name += static_cast<char16_t>(code);
        }
    }
    size_t length = std::min<size_t>(name.size(), MAXPNAMELEN - 1);
    // If the cut falls after the first half of a pair, that half is dropped too, so the name ends
    // one unit earlier, at 30.
    if (length > 0 && length < name.size() && name[length - 1] >= 0xD800 && name[length - 1] <= 0xDBFF)
        --length;
    name.copy(out, length);
    out[length] = u'\0';
}

template <typename Caps>
MMRESULT FillCaps(const std::vector<WaveInDeviceInfo>& devices, UINT_PTR deviceId, Caps* caps,
                  UINT capsSize) {
    // A larger size is accepted, but a smaller one is refused because the whole record is written.
    if (!caps || capsSize < sizeof(Caps)) return MMSYSERR_INVALPARAM;
    if (deviceId >= devices.size()) return MMSYSERR_BADDEVICEID;
    *caps = Caps{};
    CopyProductName(devices[deviceId].productName, caps->szPname);
    caps->wChannels = static_cast<WORD>(devices[deviceId].channels);
    return MMSYSERR_NOERROR;
}

// The derived fields must agree with the basic ones, as the device later cuts buffers by
// nBlockAlign: 44100 Hz stereo needs a block of 4 and 176400 bytes per second.
bool SupportedFormat(const WAVEFORMATEX& format) {
    return format.wFormatTag == WAVE_FORMAT_PCM && format.wBitsPerSample == 16 && format.nChannels >= 1 &&
           format.nChannels <= kMaxChannels && format.nSamplesPerSec > 0 &&
           format.nBlockAlign == format.nChannels * 2 &&
           format.nAvgBytesPerSec == format.nSamplesPerSec * format.nBlockAlign;
}

// Only the pointer's value is compared with the registry, so a stale or made-up handle is not
// dereferenced here.
WaveInDevice* OpenDevice(HWAVEIN handle) {
    return handle && WaveInDirectory::Instance().isOpen(handle) ? handle : nullptr;
}

template <typename Operation>
MMRESULT OnHeader(HWAVEIN handle, WAVEHDR* header, UINT headerSize, Operation operation) {
    WaveInDevice* device = OpenDevice(handle);
    if (!device) return MMSYSERR_INVALHANDLE;
    if (!header || headerSize < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    return operation(*device, header);
}

}  // namespace

UINT waveInGetNumDevs() { return static_cast<UINT>(WaveInDirectory::Instance().refresh()->inputs.size()); }

MMRESULT waveInGetDevCapsW(UINT_PTR deviceId, WAVEINCAPSW* caps, UINT capsSize) {
    // The temporary shared_ptr lives until the end of this statement, which keeps the list valid
    // during the call even if another thread counts again.
    return FillCaps(WaveInDirectory::Instance().current()->inputs, deviceId, caps, capsSize);
}

UINT waveOutGetNumDevs() { return static_cast<UINT>(WaveInDirectory::Instance().refresh()->outputs.size()); }

MMRESULT waveOutGetDevCapsW(UINT_PTR deviceId, WAVEOUTCAPSW* caps, UINT capsSize) {
    return FillCaps(WaveInDirectory::Instance().current()->outputs, deviceId, caps, capsSize);
}

MMRESULT waveInOpen(HWAVEIN* handle, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                    DWORD_PTR instance, DWORD flags) {
    if (!handle || !format) return MMSYSERR_INVALPARAM;
    *handle = nullptr;
    if (flags != CALLBACK_FUNCTION || !callback) return MMSYSERR_INVALFLAG;
    if (!SupportedFormat(*format)) return WAVERR_BADFORMAT;
    // Held to the end of the call, so the index check, the device entry and the back end all come
    // from one list.
    const auto list = WaveInDirectory::Instance().current();
    if (deviceId >= list->inputs.size()) return MMSYSERR_BADDEVICEID;
    auto capture = list->backend->open(list->inputs[deviceId], *format);
    if (!capture) return MMSYSERR_ERROR;
    auto* device =
        new WaveInDevice(std::move(capture), *format, reinterpret_cast<WaveInProc>(callback), instance);
    WaveInDirectory::Instance().addHandle(device);
    *handle = device;
    return MMSYSERR_NOERROR;
}

MMRESULT waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, UINT headerSize) {
    return OnHeader(handle, header, headerSize,
                    [](WaveInDevice& device, WAVEHDR* h) { return device.prepare(h); });
}

MMRESULT waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, UINT headerSize) {
    return OnHeader(handle, header, headerSize,
                    [](WaveInDevice& device, WAVEHDR* h) { return device.unprepare(h); });
}

MMRESULT waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, UINT headerSize) {
    return OnHeader(handle, header, headerSize,
                    [](WaveInDevice& device, WAVEHDR* h) { return device.add(h); });
}

MMRESULT waveInStart(HWAVEIN handle) {
    WaveInDevice* device = OpenDevice(handle);
    return device ? device->start() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveInStop(HWAVEIN handle) {
    WaveInDevice* device = OpenDevice(handle);
    return device ? device->stop() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveInReset(HWAVEIN handle) {
    WaveInDevice* device = OpenDevice(handle);
    return device ? device->reset() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveInClose(HWAVEIN handle) {
    WaveInDevice* device = OpenDevice(handle);
    if (!device) return MMSYSERR_INVALHANDLE;
    const MMRESULT result = device->close();
    // On failure the device stays registered and usable, so the caller can reset it to get its
    // buffers back and then close again.
    if (result != MMSYSERR_NOERROR) return result;
    // Unregistered first, so new look-ups fail while the delete joins the recording thread; that
    // thread sends WIM_CLOSE before it ends, so the callback has returned from it by the time this
    // call does.
    WaveInDirectory::Instance().removeHandle(device);
    delete device;
    return MMSYSERR_NOERROR;
}
