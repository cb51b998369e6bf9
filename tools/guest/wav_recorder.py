"""Writes what a guest receives from one feed to a mono 48 kHz 16-bit WAV file.

Runs as a task on the guest's asyncio loop, pulling frames from the aiortc track. Gaps in the RTP time
line (lost or missing packets) are filled with silence, so a sample's place in the file matches its send
time. The header is brought up to date after every frame and the file flushed, so the recording stays
readable even when the guest is killed.
"""

import asyncio
import audioop
import time
import wave

RATE = 48000
MAX_GAP_SAMPLES = 10 * RATE
RTP_WRAP = 1 << 32


class WavRecorder:
    def __init__(self, track, path):
        self.track = track
        self.path = path
        self.first_sample_time = None
        self.samples = 0
        self._file = open(path, "wb")
        self._wav = wave.open(self._file, "wb")
        self._wav.setnchannels(1)
        self._wav.setsampwidth(2)
        self._wav.setframerate(RATE)
        self._next_pts = None
        self._task = None

    def start(self, on_first_frame=None):
        self._task = asyncio.ensure_future(self._run(on_first_frame))

    async def _run(self, on_first_frame):
        while True:
            try:
                frame = await self.track.recv()
            except Exception:
                return
            self._write(frame, on_first_frame)

    def _write(self, frame, on_first_frame):
        pcm = bytes(frame.planes[0])[: frame.samples * 2 * len(frame.layout.channels)]
        if len(frame.layout.channels) == 2:
            pcm = audioop.tomono(pcm, 2, 0.5, 0.5)
        if frame.sample_rate != RATE:
            pcm, _ = audioop.ratecv(pcm, 2, 1, frame.sample_rate, RATE, None)
        if self.first_sample_time is None:
            self.first_sample_time = time.time()
            if on_first_frame:
                on_first_frame(self)
        if frame.pts is not None and frame.sample_rate == RATE:
            if self._next_pts is not None:
                gap = (frame.pts - self._next_pts) % RTP_WRAP
                if 0 < gap <= MAX_GAP_SAMPLES:
                    self._append(bytes(gap * 2))
            self._next_pts = (frame.pts + frame.samples) % RTP_WRAP
        self._append(pcm)

    def _append(self, pcm):
        self._wav.writeframes(pcm)
        self._file.flush()
        self.samples += len(pcm) // 2

    def close(self):
        if self._task is not None:
            self._task.cancel()
            self._task = None
        if self._wav is not None:
            self._wav.close()
            self._file.close()
            self._wav = None
