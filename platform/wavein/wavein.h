// The wave-input API of this program: the calls, records and notifications that the wave capture
// worker records the studio's music with, on Linux.
//
// Devices come from a back end chosen by TANDREL_WAVEIN_BACKEND: "pulse" (the default; every
// PulseAudio source, monitors included, is one device) or "file" (TANDREL_WAVEIN_DEVICES lists
// "name=source" pairs separated by ";", a source being a WAV file path, played in a loop, or
// "tone:HZ" / "tone:HZ:PEAK"; TANDREL_WAVEOUT_DEVICES lists output device names). The device list
// is read when the device count is asked for and kept until the next count; capabilities and open
// use that list.
//
// Threads: every call may come from any thread. Each open device records on a thread of its own
// ("wavein-device"), which fills the queued buffers at the real-time pace of the format and calls
// the callback from there (WIM_OPEN, WIM_DATA for each buffer handed back, WIM_CLOSE). The callback
// may give buffers back with waveInAddBuffer; it must not reset, stop or close its own device.
// Stop, reset and close never wait on a sound server that does not answer: a read waiting on one is
// woken. Counting and opening give up after a bounded time instead.
#pragma once

#include <cstdint>

using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = unsigned int;
using UINT_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using MMRESULT = UINT;

// Calling convention marker of the callback; Linux has one convention.
#define CALLBACK

struct WaveInDevice;
using HWAVEIN = WaveInDevice*;

using WaveInProc = void (*)(HWAVEIN handle, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                            DWORD_PTR param2);

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;        // the back end failed (no server, unreadable file)
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;  // no such device in the current list
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;  // the header is still queued on a device
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;

// Messages to the callback; param1 of WIM_DATA is the WAVEHDR* handed back.
inline constexpr UINT WIM_OPEN = 0x3BE;
inline constexpr UINT WIM_CLOSE = 0x3BF;
inline constexpr UINT WIM_DATA = 0x3C0;

inline constexpr DWORD CALLBACK_FUNCTION = 0x00030000;  // the only callback kind supported

inline constexpr WORD WAVE_FORMAT_PCM = 1;

inline constexpr DWORD WHDR_DONE = 0x00000001;      // handed back by the device
inline constexpr DWORD WHDR_PREPARED = 0x00000002;  // prepared for a device
inline constexpr DWORD WHDR_INQUEUE = 0x00000010;   // queued on a device

inline constexpr int MAXPNAMELEN = 32;  // product names hold at most 31 characters

struct WAVEFORMATEX {
    WORD wFormatTag;        // WAVE_FORMAT_PCM
    WORD nChannels;         // 1 to 8
    DWORD nSamplesPerSec;   // sample rate
    DWORD nAvgBytesPerSec;  // nSamplesPerSec * nBlockAlign
    WORD nBlockAlign;       // nChannels * 2
    WORD wBitsPerSample;    // 16
    WORD cbSize;            // extra format bytes, 0
};

struct WAVEHDR {
    char* lpData;           // sample memory, owned by the caller
    DWORD dwBufferLength;   // bytes of lpData
    DWORD dwBytesRecorded;  // bytes filled when handed back (whole sample frames)
    DWORD_PTR dwUser;       // the caller's value, left alone
    DWORD dwFlags;          // WHDR_* flags
    DWORD dwLoops;          // unused for input
    WAVEHDR* lpNext;        // unused
    DWORD_PTR reserved;     // unused
};

struct WAVEINCAPSW {
    WORD wMid;                      // manufacturer id, 0
    WORD wPid;                      // product id, 0
    UINT vDriverVersion;            // 0
    char16_t szPname[MAXPNAMELEN];  // product name, UTF-16, cut to 31 characters, zero-terminated
    DWORD dwFormats;                // 0: every rate and channel count within the limits above
    WORD wChannels;                 // most channels the device takes
    WORD wReserved1;
};

struct WAVEOUTCAPSW {
    WORD wMid;
    WORD wPid;
    UINT vDriverVersion;
    char16_t szPname[MAXPNAMELEN];
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
    DWORD dwSupport;
};

UINT waveInGetNumDevs();
MMRESULT waveInGetDevCapsW(UINT_PTR deviceId, WAVEINCAPSW* caps, UINT capsSize);
UINT waveOutGetNumDevs();
MMRESULT waveOutGetDevCapsW(UINT_PTR deviceId, WAVEOUTCAPSW* caps, UINT capsSize);

// Opens device `deviceId` of the current list. `callback` is a WaveInProc cast to DWORD_PTR and
// flags must be CALLBACK_FUNCTION; `instance` comes back as the callback's third argument.
MMRESULT waveInOpen(HWAVEIN* handle, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                    DWORD_PTR instance, DWORD flags);
MMRESULT waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, UINT headerSize);
MMRESULT waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, UINT headerSize);
MMRESULT waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, UINT headerSize);
MMRESULT waveInStart(HWAVEIN handle);
// Stops recording; the buffer being filled is handed back, the others stay queued.
MMRESULT waveInStop(HWAVEIN handle);
// Stops recording and hands every queued buffer back before it returns.
MMRESULT waveInReset(HWAVEIN handle);
// Fails with WAVERR_STILLPLAYING while buffers are queued; on success the handle is gone.
MMRESULT waveInClose(HWAVEIN handle);
