"""Click timing for the mouth-to-ear benchmark: the click files, where the clicks are heard in a recording,
and when tandrel32's file microphone read each click.

The SDK's file microphone (WebRTC's test audio device) reads its WAV file through a stdio buffer of
4096 bytes, one 10 ms frame per tick of a steady clock. A sampler thread follows the file offset of that
descriptor in /proc/PID/fdinfo: each refill of the buffer shows which tick asked for it, so the time of
tick 0 comes out to about a millisecond, and with it the moment each click was read. Mono 16-bit 48 kHz
files throughout.
"""

import array
import math
import os
import threading
import time
import wave

RATE = 48000
WAV_HEADER = 44
STDIO_BUFFER = 4096
TICK_SECONDS = 0.01
TICK_BYTES = RATE // 100 * 2
BURST_SECONDS = 0.02
PEAK = 20000
FULL_SCALE = 32768
# An onset is the first sample reaching THRESHOLD of the loud clicks' level, and at least LEVEL_FLOOR.
THRESHOLD = 0.3
LEVEL_FLOOR = 2000
SAMPLE_SECONDS = 0.0005
FIND_LIMIT = 30.0


def write_clicks(path, hz, first, period, count, seconds):
    """A WAV file of `seconds` with a 20 ms tone burst at `first` + k x `period`; returns the onsets."""
    samples = array.array("h", bytes(int(seconds * RATE) * 2))
    onsets = []
    burst = int(BURST_SECONDS * RATE)
    for k in range(count):
        start = int((first + k * period) * RATE)
        if start + burst > len(samples):
            break
        for i in range(burst):
            fade = min(1.0, (burst - 1 - i) / (burst / 4))
            samples[start + i] = int(PEAK * fade * math.sin(2 * math.pi * hz * i / RATE))
        onsets.append(start)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(samples.tobytes())
    return onsets


def read_samples(path):
    with wave.open(path, "rb") as w:
        data = w.readframes(w.getnframes())
    samples = array.array("h")
    samples.frombytes(data[: len(data) // 2 * 2])
    return samples


def heard_onsets(path, period):
    """Onsets (sample indexes) of the clicks in a recording: the first sample reaching 30 % of the level
    of the loud clicks, then nothing for half a period. The guest page's click detector
    (tools/guest/web/click_onset_processor.js) applies the same rule as the audio arrives."""
    samples = read_samples(path)
    span = int(period * RATE)
    peaks = [max(abs(min(samples[i:i + span])), abs(max(samples[i:i + span])))
             for i in range(0, len(samples) - span + 1, span)]
    if not peaks:
        return []
    level = max(LEVEL_FLOOR, THRESHOLD * sorted(peaks)[int(0.9 * (len(peaks) - 1))])
    onsets = []
    i = 0
    while i < len(samples):
        if abs(samples[i]) >= level:
            onsets.append(i)
            i += span // 2
        else:
            i += 1
    return onsets


class FileReadClock:
    """Follows the read offset of one file in a process and tells when each of its samples was read."""

    def __init__(self, pid, path):
        self._pid = pid
        self._path = os.path.realpath(path)
        self._stop = threading.Event()
        self._offsets = []  # (wall time first seen, offset)
        self.error = None
        self._thread = threading.Thread(target=self._run, name="file-read-clock", daemon=True)
        self._thread.start()

    def _find_fd(self):
        deadline = time.monotonic() + FIND_LIMIT
        while not self._stop.is_set() and time.monotonic() < deadline:
            try:
                for fd in os.listdir(f"/proc/{self._pid}/fd"):
                    try:
                        if os.readlink(f"/proc/{self._pid}/fd/{fd}") == self._path:
                            return fd
                    except OSError:
                        continue
            except OSError:
                return None
            time.sleep(0.002)
        return None

    def _run(self):
        fd = self._find_fd()
        if fd is None:
            self.error = "the microphone file was never opened"
            return
        last = None
        info = f"/proc/{self._pid}/fdinfo/{fd}"
        while not self._stop.is_set():
            try:
                with open(info, encoding="ascii") as f:
                    offset = int(f.readline().split()[1])
            except (OSError, ValueError, IndexError):
                return
            if offset != last:
                self._offsets.append((time.time(), offset))
                last = offset
            time.sleep(SAMPLE_SECONDS)

    def stop(self):
        self._stop.set()
        self._thread.join(2.0)

    def read_time(self, sample, around=2.0):
        """Wall time at which the tick holding `sample` read it, from the refills within `around` seconds;
        None when there are none (the file looped, or was read in another way)."""
        tick = sample // (TICK_BYTES // 2)
        estimates = []
        for seen, offset in self._offsets:
            data = offset - STDIO_BUFFER - WAV_HEADER
            if data < 0:
                continue
            tick_of_refill = data // TICK_BYTES
            zero = seen - tick_of_refill * TICK_SECONDS
            estimates.append((abs(tick_of_refill - tick) * TICK_SECONDS, zero))
        near = [zero for distance, zero in estimates if distance <= around]
        if not near:
            return None
        # Each refill is seen a little after its tick, never before: the earliest estimate is the closest.
        return min(near) + tick * TICK_SECONDS
