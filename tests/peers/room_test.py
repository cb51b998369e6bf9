"""Two aiortc guests in one room through the gateway front and a real Janus: media, leave, vanish."""

import os
import signal
import time
import unittest
import wave

from peers_case import PeersCase
from tone_analysis import file_tone_share, read_mono, rms_dbfs, tone_share

ROOM = 1234
RECORD_SECONDS = 3.0


def wait_recorded(path, seconds, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with wave.open(path, "rb") as wav:
                if wav.getnframes() >= seconds * wav.getframerate():
                    return
        except (OSError, EOFError, wave.Error):
            pass
        time.sleep(0.1)
    raise AssertionError(f"{path}: less than {seconds} s recorded within {timeout} s")


class RoomTest(PeersCase):
    def two_guests(self, tones=(440, 660), url=None, room=ROOM, extra=()):
        if url is None:
            url = self.start_gateway()[1]["url"]
        guests = [self.start_guest(url, room, f"{name}-{room}", "--tone", str(tone), *extra)
                  for name, tone in zip(("alice", "bob"), tones)]
        ids = [g.wait_for("joined", timeout=30)["id"] for g in guests]
        for guest in guests:
            guest.wait_for("published", timeout=30)
        return guests, ids

    def test_two_guests_hear_each_other(self):
        tones = (440, 660)
        guests, ids = self.two_guests(tones)
        for me, other in ((0, 1), (1, 0)):
            recording = guests[me].wait_for("recording", timeout=30, id=ids[other])
            folder = os.path.join(self.dir, f"{('alice', 'bob')[me]}-{ROOM}")
            self.assertEqual(recording["file"], os.path.join(folder, f"feed-{ids[other]}.wav"))
            wait_recorded(recording["file"], 1.0 + RECORD_SECONDS)
        for guest in guests:
            guest.send("leave")
            guest.wait_for("left", timeout=20)
            self.assertEqual(guest.wait_exit(), 0)
        for me, other in ((0, 1), (1, 0)):
            path = os.path.join(self.dir, f"{('alice', 'bob')[me]}-{ROOM}", f"feed-{ids[other]}.wav")
            with self.subTest(listener=me):
                self.assertGreater(file_tone_share(path, tones[other], seconds=RECORD_SECONDS), 0.9)
                self.assertLess(file_tone_share(path, tones[me], seconds=RECORD_SECONDS), 0.01)

    def test_the_others_see_a_guest_go(self):
        url = self.start_gateway()[1]["url"]
        for room, how in enumerate(("leave", "vanish", "sigterm", "sigusr1"), start=2001):
            with self.subTest(how=how):
                guests, ids = self.two_guests(url=url, room=room)
                guests[0].wait_for("feed_up", timeout=30, id=ids[1])
                if how in ("leave", "vanish"):
                    guests[1].send(how)
                else:
                    guests[1].signal(signal.SIGTERM if how == "sigterm" else signal.SIGUSR1)
                guests[1].wait_for("left" if how in ("leave", "sigterm") else "vanished", timeout=20)
                self.assertEqual(guests[1].wait_exit(), 0)
                guests[0].wait_for("feed_left", timeout=30, id=ids[1])
                guests[0].stop()

    def test_a_guest_that_only_publishes(self):
        url = self.start_gateway()[1]["url"]
        listener = self.start_guest(url, ROOM, "listener", "--tone", "660")
        listener.wait_for("published", timeout=30)
        speaker = self.start_guest(url, ROOM, "speaker", "--tone", "440", "--no-subscribe")
        speaker_id = speaker.wait_for("joined", timeout=30)["id"]
        speaker.wait_for("published", timeout=30)
        recording = listener.wait_for("recording", timeout=30, id=speaker_id)
        wait_recorded(recording["file"], 1.0 + RECORD_SECONDS)
        self.assertGreater(file_tone_share(recording["file"], 440, seconds=RECORD_SECONDS), 0.9)
        self.assertEqual(speaker.find("feed"), [])

    def test_a_guest_that_listens_to_one_feed(self):
        url = self.start_gateway()[1]["url"]
        speakers = [self.start_guest(url, ROOM, name, "--tone", str(tone), "--id", str(feed))
                    for name, tone, feed in (("heard", 440, 4101), ("ignored", 660, 4102))]
        for speaker in speakers:
            speaker.wait_for("published", timeout=30)
        listener = self.start_guest(url, ROOM, "listener", "--tone", "880", "--feed", "4101")
        listener.wait_for("published", timeout=30)
        recording = listener.wait_for("recording", timeout=30, id=4101)
        wait_recorded(recording["file"], 1.0 + RECORD_SECONDS)
        self.assertGreater(file_tone_share(recording["file"], 440, seconds=RECORD_SECONDS), 0.9)
        self.assertEqual([feed["id"] for feed in listener.find("feed")], [4101])

    def test_a_muted_guest_sends_silence(self):
        guests, ids = self.two_guests()
        recording = guests[1].wait_for("recording", timeout=30, id=ids[0])
        wait_recorded(recording["file"], 2.5)
        guests[0].send("mute")
        muted_at = guests[0].wait_for("muted", timeout=10)["time"]
        wait_recorded(recording["file"], muted_at - recording["first_sample_time"] + 2.5)
        muted_from = muted_at - recording["first_sample_time"] + 0.5
        samples, rate = read_mono(recording["file"])
        before = samples[int(0.5 * rate):int((muted_from - 1.0) * rate)]
        after = samples[int(muted_from * rate):int((muted_from + 1.5) * rate)]
        self.assertGreater(tone_share(before, rate, 440), 0.9)
        self.assertGreater(rms_dbfs(before), -20)
        self.assertLess(rms_dbfs(after), -50)

    def test_guests_join_again_after_janus_restarts(self):
        gateway, ready = self.start_gateway()
        tones = (440, 660)
        guests, ids = self.two_guests(tones, url=ready["url"], extra=("--rejoin", "60"))
        for me, other in ((0, 1), (1, 0)):
            guests[me].wait_for("recording", timeout=30, id=ids[other])
        gateway.send("kill_janus")
        for guest in guests:
            guest.wait_for("disconnected", timeout=20)
        gateway.send("start_janus")
        ids = [guest.wait_for_nth("joined", 1, timeout=60)["id"] for guest in guests]
        for me, other in ((0, 1), (1, 0)):
            with self.subTest(listener=me):
                recording = guests[me].wait_for_nth("recording", 1, timeout=30)
                self.assertEqual(recording["id"], ids[other])
                path = recording["file"]
                wait_recorded(path, 1.0 + RECORD_SECONDS)
                self.assertGreater(file_tone_share(path, tones[other], seconds=RECORD_SECONDS), 0.9)


if __name__ == "__main__":
    unittest.main()
