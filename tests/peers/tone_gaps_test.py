"""The line benchmark's gap finder (bench/line/tone_gaps.py) on made-up recordings: several tones at once,
one of them with a hole cut into it."""

import math
import os
import sys
import tempfile
import unittest

SOURCE_DIR = os.environ.get("TANDREL_SOURCE_DIR",
                            os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools", "demo"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "bench", "line"))
import tone_gaps  # noqa: E402
from demo_sounds import write_wav  # noqa: E402

RATE = tone_gaps.RATE
TONES = (700, 900, 1100, 1300)
SECONDS = 6
PEAK = 3000


def recording(path, holes):
    """TONES together for SECONDS, each silent over its (first sample, samples) holes."""
    samples = []
    for i in range(SECONDS * RATE):
        value = 0.0
        for hz in TONES:
            if not any(start <= i < start + length for start, length in holes.get(hz, ())):
                value += PEAK * math.sin(2 * math.pi * hz * i / RATE)
        samples.append(round(value))
    write_wav(path, samples)


class ToneGapsTest(unittest.TestCase):
    def test_holes_in_one_tone_of_a_mix(self):
        middle = 3 * RATE
        cases = (
            # (holes in the 900 Hz tone, expected gaps, lost windows, longest run)
            ((), 0, 0, 0),
            (((middle, 960),), 1, 2, 2),                       # a 20 ms packet on the 10 ms grid
            (((middle + 123, 960),), 1, 1, 1),                 # off the grid: one whole window lost
            (((middle, 14400), (middle + 48000, 480)), 2, 31, 30),
            (((RATE // 2, 4800),), 0, 0, 0),                   # within the first second: not scanned
        )
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "mix.wav")
            for holes, gaps, lost, longest in cases:
                with self.subTest(holes=holes):
                    recording(path, {900: holes})
                    found = tone_gaps.file_gaps(path, TONES + (1500,))
                    self.assertEqual(found[900][:3], (gaps, lost, longest))
                    for hz in (700, 1100, 1300):
                        self.assertEqual(found[hz].gaps, 0)
                    self.assertEqual(found[700].windows, (SECONDS - 2) * 100)
                    self.assertIsNone(found[1500])

    def test_an_unreadable_recording(self):
        with tempfile.TemporaryDirectory() as folder:
            with self.assertRaises(ValueError):
                tone_gaps.file_gaps(os.path.join(folder, "missing.wav"), TONES)


if __name__ == "__main__":
    unittest.main()
