"""The sound a guest publishes: a sine tone or a WAV file played in a loop, paced in real time.

Both are aiortc audio tracks delivering 20 ms frames of 16-bit samples (aiortc's Opus encoder takes exactly
that and resamples to 48 kHz itself). They run on the guest's asyncio loop. `muted` replaces the output
with silence without stopping the stream, so the receiving side sees the level drop.
"""

import array
import asyncio
import audioop
import fractions
import math
import time
import wave

from aiortc import MediaStreamTrack
from av import AudioFrame

FRAME_SECONDS = 0.02


class PacedAudioTrack(MediaStreamTrack):
    """Base of the sources: hands out one frame per 20 ms of wall-clock time."""

    kind = "audio"

    def __init__(self, rate, channels):
        super().__init__()
        self.rate = rate
        self.channels = channels
        self.samples_per_frame = int(rate * FRAME_SECONDS)
        self.muted = False
        self.first_frame_time = None
        self._start = None
        self._index = 0

    async def recv(self):
        if self._start is None:
            self._start = time.monotonic()
            self.first_frame_time = time.time()
        due = self._start + self._index * FRAME_SECONDS
        delay = due - time.monotonic()
        if delay > 0:
            await asyncio.sleep(delay)
        pcm = self.next_block()
        if self.muted:
            pcm = bytes(len(pcm))
        frame = AudioFrame(format="s16", layout="mono" if self.channels == 1 else "stereo",
                           samples=self.samples_per_frame)
        frame.planes[0].update(pcm)
        frame.sample_rate = self.rate
        frame.pts = self._index * self.samples_per_frame
        frame.time_base = fractions.Fraction(1, self.rate)
        self._index += 1
        return frame

    def next_block(self):
        raise NotImplementedError


class ToneTrack(PacedAudioTrack):
    """A mono sine tone at 48 kHz, about 10 dB below full scale."""

    AMPLITUDE = 0.3 * 32767

    def __init__(self, frequency):
        super().__init__(48000, 1)
        self.frequency = frequency
        self._angle = 0.0

    def next_block(self):
        step = 2 * math.pi * self.frequency / self.rate
        samples = [int(self.AMPLITUDE * math.sin(self._angle + step * i))
                   for i in range(self.samples_per_frame)]
        self._angle = math.fmod(self._angle + step * self.samples_per_frame, 2 * math.pi)
        return array.array("h", samples).tobytes()


class WavFileTrack(PacedAudioTrack):
    """A PCM WAV file (mono or stereo, a rate that is a multiple of 50 Hz), looped."""

    def __init__(self, path):
        with wave.open(path, "rb") as wav:
            channels, width, rate = wav.getnchannels(), wav.getsampwidth(), wav.getframerate()
            data = wav.readframes(wav.getnframes())
        if channels not in (1, 2):
            raise ValueError(f"{path}: {channels} channels (mono or stereo only)")
        if rate % 50:
            raise ValueError(f"{path}: rate {rate} Hz is not a multiple of 50 Hz")
        if width != 2:
            data = audioop.lin2lin(data, width, 2)
        super().__init__(rate, channels)
        self._block_bytes = self.samples_per_frame * channels * 2
        pad = (-len(data)) % self._block_bytes
        self._data = data + bytes(pad)
        if not self._data:
            raise ValueError(f"{path}: no samples")
        self._offset = 0

    def next_block(self):
        block = self._data[self._offset:self._offset + self._block_bytes]
        self._offset = (self._offset + self._block_bytes) % len(self._data)
        return block
