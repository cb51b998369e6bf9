"""Finds a tone in a recording by its frequency: the power of the spectrum near it (a windowed FFT)
against the power of the whole signal above 50 Hz."""

import math
import wave

import numpy


def read_mono(path):
    with wave.open(path, "rb") as wav:
        rate, channels = wav.getframerate(), wav.getnchannels()
        data = numpy.frombuffer(wav.readframes(wav.getnframes()), dtype="<i2").astype(numpy.float64)
    if channels > 1:
        data = data.reshape(-1, channels).mean(axis=1)
    return data, rate


def tone_share(samples, rate, frequency, bandwidth=20.0):
    """Fraction of the signal's power within +-bandwidth Hz of the frequency (0 for silence)."""
    if len(samples) == 0:
        return 0.0
    spectrum = numpy.abs(numpy.fft.rfft(samples * numpy.hanning(len(samples)))) ** 2
    freqs = numpy.fft.rfftfreq(len(samples), 1.0 / rate)
    total = spectrum[freqs > 50].sum()
    if total <= 0:
        return 0.0
    band = spectrum[(freqs > frequency - bandwidth) & (freqs < frequency + bandwidth)].sum()
    return float(band / total)


def rms_dbfs(samples):
    if len(samples) == 0:
        return -math.inf
    rms = math.sqrt(float(numpy.mean(samples ** 2)))
    return 20 * math.log10(rms / 32768) if rms > 0 else -math.inf


def file_tone_share(path, frequency, skip_seconds=1.0, seconds=None):
    samples, rate = read_mono(path)
    start = int(skip_seconds * rate)
    end = len(samples) if seconds is None else start + int(seconds * rate)
    return tone_share(samples[start:end], rate, frequency)
