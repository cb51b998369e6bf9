"""The guest page: served by the gateway front on its own port, and what it tells a person when the line
cannot be joined, in headless chromium (tools/guest/browser_guest.py)."""

import http.client
import os
import socket
import sys
import time

from peer_process import SOURCE_DIR, tool
from peers_case import ADDRESS, PeersCase

sys.path.insert(0, os.path.join(SOURCE_DIR, "bench", "line"))
import click_timing  # noqa: E402

ROOM = 4100
# A tone at a third of full scale reads about -45 dB in the page's analyser; a missing one reads -100.
HEARD_DB = -65
SILENT_DB = -85
CLICK_HZ = 1000
CLICK_FIRST = 0.2
CLICK_PERIOD = 1.0
# The line benchmark's browser listener: its click period and its onset rule.
CLICKS = ("--clicks", str(CLICK_PERIOD), str(click_timing.THRESHOLD),
          str(click_timing.LEVEL_FLOOR / click_timing.FULL_SCALE))


def get(port, path):
    connection = http.client.HTTPConnection(ADDRESS, port, timeout=10)
    try:
        connection.request("GET", path)
        response = connection.getresponse()
        return response.status, response.getheader("Content-Type"), response.read()
    finally:
        connection.close()


def measure_tone(page, feed, hz):
    """The page's own measure of a tone in one feed over a second, in dB (-1000 without audio)."""
    asked = len(page.find("tone"))
    page.send(f"tone {feed} {hz} 1")
    db = page.wait_for_nth("tone", asked, timeout=30)["db"]
    return db if db is not None else -1000


def wait_heard(page, feed, hz, timeout=30.0):
    """Measures until the tone is heard (a new subscription's audio takes a moment) or the time is up."""
    deadline = time.monotonic() + timeout
    db = measure_tone(page, feed, hz)
    while db <= HEARD_DB and time.monotonic() < deadline:
        db = measure_tone(page, feed, hz)
    return db


def closed_port():
    with socket.socket() as sock:
        sock.bind((ADDRESS, 0))
        return sock.getsockname()[1]


class PageTest(PeersCase):
    def start_page(self, page, room, name, *extra, env=None):
        return self.start([tool("guest", "browser_guest.py"), "--page", page, "--room", str(room), "--display",
                           name, "--workdir", os.path.join(self.dir, name), *extra], name, env=env)

    def test_the_front_serves_the_page_files_and_nothing_else(self):
        _, ready = self.start_gateway()
        port = ready["port"]
        self.assertEqual(ready["page"], f"http://{ADDRESS}:{port}/")
        with open(tool("guest", "web", "guest_page.js"), "rb") as file:
            script = file.read()
        cases = [  # (path, status, content type prefix)
            ("/", 200, "text/html"),
            ("/?room=1&display=a", 200, "text/html"),
            ("/index.html", 200, "text/html"),
            ("/guest_page.js", 200, "text/javascript"),
            ("/guest.css", 200, "text/css"),
            ("/../gateway/gateway.py", 404, "text/plain"),
            ("/%2e%2e/gateway/gateway.py", 404, "text/plain"),
            ("//etc/passwd", 404, "text/plain"),
            ("/missing.html", 404, "text/plain"),
        ]
        for path, status, content_type in cases:
            with self.subTest(path=path):
                got_status, got_type, body = get(port, path)
                self.assertEqual(got_status, status)
                self.assertTrue(got_type.startswith(content_type), got_type)
        self.assertEqual(get(port, "/guest_page.js")[2], script)
        guest = self.start_guest(ready["url"], ROOM, "aiortc", "--tone", "440")
        guest.wait_for("joined", timeout=30)

    def test_the_page_says_why_it_cannot_join(self):
        _, ready = self.start_gateway()
        holder = self.start_guest(ready["url"], ROOM + 1, "holder", "--publishers", "1")
        holder.wait_for("published", timeout=30)
        unreachable = f"ws://{ADDRESS}:{closed_port()}/"
        cases = [  # (name, room, browser_guest arguments, what the page says)
            ("unreachable", ROOM, ["--gateway", unreachable], f"The gateway at {unreachable} cannot be reached."),
            ("full", ROOM + 1, [], f"Room {ROOM + 1} is full."),
            ("no-microphone", ROOM, ["--no-microphone"], "No microphone was found."),
            ("no-room", "lobby", [], "The room is a number; the link you were given names it."),
        ]
        for name, room, extra, reason in cases:
            with self.subTest(case=name):
                page = self.start_page(ready["page"], room, name, *extra)
                self.assertEqual(page.wait_for("error", timeout=60)["reason"], reason)
                self.assertEqual(page.find("published"), [])
                page.send("quit")
                self.assertEqual(page.wait_exit(), 0)

    def test_a_page_hears_a_guest_leaves_and_joins_again(self):
        _, ready = self.start_gateway()
        guest = self.start_guest(ready["url"], ROOM + 2, "aiortc", "--tone", "660")
        guest_id = guest.wait_for("joined", timeout=30)["id"]
        page = self.start_page(ready["page"], ROOM + 2, "page", "--tone", "440")
        ids = []
        for turn in range(2):
            with self.subTest(turn=turn):
                ids.append(page.wait_for_nth("joined", turn, timeout=60)["id"])
                page.wait_for_nth("feed_up", turn, timeout=30)
                guest.wait_for("feed_up", timeout=30, id=ids[-1])
                self.assertGreater(wait_heard(page, guest_id, 660), HEARD_DB)
                self.assertLess(measure_tone(page, guest_id, 440), SILENT_DB)
                page.send("leave")
                page.wait_for_nth("left", turn, timeout=20)
                guest.wait_for("feed_left", timeout=30, id=ids[-1])
                page.send("join")
        self.assertNotEqual(ids[0], ids[1])
        # Without the switch in its URL the page times nothing, not even a tone as loud as a click.
        self.assertEqual(page.find("onset"), [])

    def test_a_page_with_the_click_switch_times_each_users_clicks_in_wall_clock_time(self):
        _, ready = self.start_gateway()
        clicks = os.path.join(self.dir, "clicks.wav")
        click_timing.write_clicks(clicks, CLICK_HZ, CLICK_FIRST, CLICK_PERIOD, 10, 10)
        clicker = self.start_guest(ready["url"], ROOM + 4, "clicker", "--wav", clicks)
        clicker_id = clicker.wait_for("joined", timeout=30)["id"]
        sending = clicker.wait_for("sending", timeout=30)
        pages = {name: self.start_page(ready["page"], ROOM + 4, name, "--tone", "0", *extra)
                 for name, extra in (("timing", CLICKS), ("plain", ()))}
        onsets = [pages["timing"].wait_for_nth("onset", n, timeout=90) for n in range(5)]
        pages["plain"].wait_for("feed_up", timeout=30, id=clicker_id)
        # Only the clicker's clicks count: the other page's silence brings none.
        self.assertEqual({onset["id"] for onset in onsets}, {clicker_id})
        heard = [onset["heard"] for onset in onsets]
        # One onset a click, none missed or told twice; Chromium's jitter buffer may move between two
        # clicks by tens of milliseconds on a busy machine (it read 60 ms on two cores).
        for earlier, later in zip(heard, heard[1:]):
            self.assertAlmostEqual(later - earlier, CLICK_PERIOD, delta=CLICK_PERIOD / 4)
        for onset in onsets:
            # Wall-clock times: each follows a click sent by less than half a period, and was told after
            # it was processed (the output latency ahead of it at most).
            since_first = onset["heard"] - sending["first_frame_time"] - CLICK_FIRST
            self.assertGreater(since_first, 0)
            self.assertLess(since_first % CLICK_PERIOD, CLICK_PERIOD / 2)
            self.assertLess(onset["heard"], onset["time"] + CLICK_PERIOD / 2)
        self.assertEqual(pages["plain"].find("onset"), [])

    def test_a_page_leaves_the_home_folder_alone(self):
        # Chromium's sound client finds no sound server here; it must not leave its runtime link there.
        home = os.path.join(self.dir, "home")
        os.makedirs(home)
        _, ready = self.start_gateway()
        page = self.start_page(ready["page"], ROOM + 3, "page", env={"HOME": home})
        page.wait_for("joined", timeout=60)
        page.send("quit")
        self.assertEqual(page.wait_exit(), 0)
        self.assertEqual(os.listdir(home), [])
