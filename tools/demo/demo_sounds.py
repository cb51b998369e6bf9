"""The sounds of the demo line, made at start: speech WAVs spoken by espeak-ng (a tone pattern when it is
missing), the studio's music (a short melody), and the level measures printed at the end. All files are
mono 16-bit PCM at 48 kHz. Runs on the demo's main thread.
"""

import array
import math
import os
import shutil
import subprocess
import wave
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import audioop

RATE = 48000
SPEECH_LIMIT = 30.0
SPEECH_PEAK = 14000
MELODY_HZ = (523.25, 659.25, 783.99, 1046.5)


def write_wav(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(array.array("h", samples).tobytes())


def read_wav(path):
    """The samples of a 16-bit WAV file (first channel) and its rate; ([], RATE) when unreadable."""
    try:
        with wave.open(path, "rb") as w:
            rate, channels, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
            data = w.readframes(w.getnframes())
    except (OSError, EOFError, wave.Error):
        return [], RATE
    if width != 2:
        return [], rate
    samples = array.array("h")
    samples.frombytes(data[: len(data) // 2 * 2])
    return samples[::channels], rate


def silence(seconds):
    return [0] * int(seconds * RATE)


def tone(hz, seconds, peak):
    n = int(seconds * RATE)
    fade = min(n // 2, RATE // 100)
    out = []
    for i in range(n):
        envelope = min(1.0, i / fade, (n - 1 - i) / fade) if fade else 1.0
        out.append(int(peak * envelope * math.sin(2 * math.pi * hz * i / RATE)))
    return out


def speech(path, text, voice, pause=1.5):
    """Speaks `text` into `path` with a pause after it; False when espeak-ng is missing or fails."""
    espeak = shutil.which("espeak-ng")
    if espeak is None:
        return False
    raw = path + ".espeak.wav"
    try:
        subprocess.run([espeak, "-v", voice, "-s", "150", "-w", raw, text], check=True, timeout=SPEECH_LIMIT,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with wave.open(raw, "rb") as w:
            rate, channels, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
            data = w.readframes(w.getnframes())
    except (OSError, subprocess.SubprocessError, wave.Error, EOFError):
        return False
    finally:
        if os.path.exists(raw):
            os.unlink(raw)
    if channels == 2:
        data = audioop.tomono(data, width, 0.5, 0.5)
    if width != 2:
        data = audioop.lin2lin(data, width, 2)
    if rate != RATE:
        data, _ = audioop.ratecv(data, 2, 1, rate, RATE, None)
    samples = array.array("h")
    samples.frombytes(data)
    if not samples:
        return False
    # Leaves room for the music and for the sum of several voices at the host.
    peak = max(1, max(abs(min(samples)), abs(max(samples))))
    scale = SPEECH_PEAK / peak
    write_wav(path, [int(x * scale) for x in samples] + silence(pause))
    return True


def beeps(path, hz, peak=9000):
    """The stand-in for speech: three short beeps and a pause, so that the volume bar moves."""
    samples = []
    for _ in range(3):
        samples += tone(hz, 0.25, peak) + silence(0.15)
    write_wav(path, samples + silence(1.2))


def melody(path, peak=3500):
    """The studio's music: an arpeggio of four notes, looped by the wave device."""
    samples = []
    for hz in MELODY_HZ + MELODY_HZ[-2:0:-1]:
        samples += tone(hz, 0.3, peak)
    write_wav(path, samples)


def dbfs(value):
    return 20 * math.log10(value / 32768) if value > 0 else float("-inf")


def levels(path):
    """Seconds, peak and RMS (dBFS) of a recording; None when it is missing or empty."""
    samples, rate = read_wav(path)
    if not samples:
        return None
    peak = max(abs(min(samples)), abs(max(samples)))
    rms = math.sqrt(sum(x * x for x in samples[::4]) / len(samples[::4]))
    return len(samples) / rate, dbfs(peak), dbfs(rms)


def goertzel(samples, rate, hz):
    coeff = 2 * math.cos(2 * math.pi * hz / rate)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + coeff * s1 - s2, s1
    return 2 * math.sqrt(max(s1 * s1 + s2 * s2 - coeff * s1 * s2, 0.0)) / len(samples)


def melody_prominence(path, seconds=12.0, step=3):
    """How far the melody's notes stand above the frequencies 40 Hz beside them in a recording (mean
    ratio of amplitudes; about 1 when the music is absent); None for a recording under a second."""
    samples, rate = read_wav(path)
    if len(samples) < rate:
        return None
    middle = len(samples) // 2
    half = int(seconds * rate) // 2
    chunk = samples[max(0, middle - half):middle + half:step]
    rate //= step
    ratios = []
    for hz in MELODY_HZ:
        beside = (goertzel(chunk, rate, hz - 40) + goertzel(chunk, rate, hz + 40)) / 2
        ratios.append(goertzel(chunk, rate, hz) / beside if beside > 0 else 0.0)
    return sum(ratios) / len(ratios)


def repair_wav_header(path):
    """Completes a mono 48 kHz WAV file whose writer was killed before it closed it: WebRTC's writer leaves
    a zeroed 44-byte header until then, our own ones a header with stale sizes."""
    try:
        size = os.path.getsize(path)
        if size < 44:
            return
        with open(path, "r+b") as f:
            header = f.read(44)
            data = size - 44
            if header == bytes(44):
                header = (b"RIFF" + (size - 8).to_bytes(4, "little") + b"WAVEfmt " + (16).to_bytes(4, "little")
                          + (1).to_bytes(2, "little") + (1).to_bytes(2, "little") + RATE.to_bytes(4, "little")
                          + (RATE * 2).to_bytes(4, "little") + (2).to_bytes(2, "little")
                          + (16).to_bytes(2, "little") + b"data" + data.to_bytes(4, "little"))
            elif header[:4] == b"RIFF" and header[36:40] == b"data":
                header = (header[:4] + (size - 8).to_bytes(4, "little") + header[8:40]
                          + data.to_bytes(4, "little"))
            else:
                return
            f.seek(0)
            f.write(header)
    except OSError:
        pass
