"""Gaps in steady tones, for the load part of the line benchmark: every sender plays a tone of its own,
and a gap is a 10 ms window of a recording where a sender's tone falls far below its usual level.

A tone at a multiple of 100 Hz fills whole periods of a 10 ms window, so its level there (one DFT bin,
demo_sounds.goertzel) is not disturbed by other such tones in the same recording: a mix of several
senders gives each its own level. The windows follow the file's own 10 ms grid, on which both the
engine's playout file and the guest's recorder (which fills lost packets with silence) place whole
frames. Mono 16-bit 48 kHz files; the bench's main thread.
"""

import collections
import math
import statistics
import wave

import click_timing
from demo_sounds import goertzel, repair_wav_header, write_wav

RATE = click_timing.RATE
WINDOW = RATE // 100
# Every other sample: 24 kHz holds the tones (all under 4 kHz) and halves the work.
STEP = 2
# A window under this share of the tone's median level is a gap.
GAP_SHARE = 0.25
# The scan starts a second after the tone is first heard and ends a second before it is last heard.
EDGE_WINDOWS = 100
# The tone counts as heard from this share of its steady level (its 90th percentile) on; a steady level
# under the floor (sample units) is no tone at all.
HEARD_SHARE = 0.25
HEARD_FLOOR = 100.0

ToneGaps = collections.namedtuple("ToneGaps", "gaps lost longest windows")
ToneGaps.__doc__ = """Of one tone: gaps (runs of low windows), lost 10 ms windows, the longest run in
windows, and how many windows were scanned."""


def write_tone(path, hz, peak):
    """One second of a sine of `hz` (a whole number of hertz: whole periods, so the file loops cleanly)."""
    write_wav(path, [round(peak * math.sin(2 * math.pi * hz * i / RATE)) for i in range(RATE)])


def tone_levels(samples, hz):
    """The tone's amplitude in each whole 10 ms window."""
    return [goertzel(samples[i:i + WINDOW:STEP], RATE // STEP, hz)
            for i in range(0, len(samples) - WINDOW + 1, WINDOW)]


def find_gaps(levels):
    """ToneGaps of one tone's window levels, or None when it is not heard for more than two seconds."""
    if not levels:
        return None
    steady = sorted(levels)[int(0.9 * (len(levels) - 1))]
    if steady < HEARD_FLOOR:
        return None
    heard = [i for i, level in enumerate(levels) if level >= steady * HEARD_SHARE]
    if not heard or heard[-1] - heard[0] <= 2 * EDGE_WINDOWS:
        return None
    span = levels[heard[0] + EDGE_WINDOWS:heard[-1] - EDGE_WINDOWS + 1]
    floor = statistics.median(span) * GAP_SHARE
    runs, run = [], 0
    for level in span:
        if level < floor:
            run += 1
        elif run:
            runs.append(run)
            run = 0
    if run:
        runs.append(run)
    return ToneGaps(len(runs), sum(runs), max(runs, default=0), len(span))


def file_gaps(path, tones):
    """{hz: ToneGaps or None} of each tone in a recording (a WAV file whose writer may have been killed)."""
    repair_wav_header(path)
    try:
        samples = click_timing.read_samples(path)
    except (OSError, EOFError, wave.Error) as error:
        raise ValueError(f"{path}: {error}") from error
    return {hz: find_gaps(tone_levels(samples, hz)) for hz in tones}


def add_up(found):
    """ToneGaps of several tones together (gaps and lost windows summed, the longest run kept)."""
    return ToneGaps(sum(g.gaps for g in found), sum(g.lost for g in found), max((g.longest for g in found), default=0),
                    sum(g.windows for g in found))
