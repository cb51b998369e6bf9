#!/usr/bin/python3
"""A guest in a real browser: Debian's headless chromium on the guest page (tools/guest/web), driven
through chromedriver (python3-selenium).

The browser's microphone is a fake device playing a WAV file in a loop (a tone made here, or --wav), with
the media permission granted without a prompt; the page's origin is marked secure so that getUserMedia
works on plain http, and local addresses are not hidden behind mDNS names (Janus ignores those). The
driver presses the page's own buttons (join, mute, leave) and reads back what the page shows
(window.guestPage.snapshot(), polled every 100 ms) as events. Tones are measured inside the page, by the
WebAudio analyser of the user's level meter. With --clicks the page also times the click onsets it hears
from each other user (the line benchmark's browser listener), each told once as an event. Selenium is
used from the main thread only; stdin is read on a thread of its own that queues the lines.

stdout, JSON lines with "event" and "time": started, loaded, joined {id, room}, published, feed {id,
display}, feed_up {id}, feed_left {id}, muted, unmuted, left, tone {id, hz, db} (the answer to a tone
command; db is null when that user has no audio), levels {users}, onset {id, heard} (with --clicks: a
click heard from that user, heard in seconds since the epoch on the page's output clock), error {reason}
(what the page shows, or a failure of the browser).
Commands on stdin: join, mute, unmute, leave, "tone ID HZ [SECONDS]", levels, quit. End of stdin, SIGTERM
and SIGINT leave and quit. Exit status 0, or 1 when the browser could not be started or the page loaded.
"""

import argparse
import json
import math
import os
import queue
import shutil
import signal
import struct
import sys
import tempfile
import threading
import time
import wave
from urllib.parse import urlencode, urlsplit

from selenium import webdriver
from selenium.common.exceptions import JavascriptException, TimeoutException, WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
POLL_SECONDS = 0.1
LOAD_TIMEOUT = 30
LEAVE_TIMEOUT = 10.0
TONE_RATE = 48000
TONE_SECONDS = 10
TONE_PEAK = 0.3


def emit(event, **fields):
    print(json.dumps(dict(event=event, time=time.time(), **fields)), flush=True)


def write_tone(path, hz):
    """A whole number of seconds of a sine, so that the browser's loop of the file has no seam."""
    with wave.open(path, "wb") as wav:
        wav.setnchannels(1)
        wav.setsampwidth(2)
        wav.setframerate(TONE_RATE)
        peak = TONE_PEAK * 32767
        wav.writeframes(b"".join(struct.pack("<h", int(peak * math.sin(2 * math.pi * hz * i / TONE_RATE)))
                                 for i in range(TONE_RATE * TONE_SECONDS)))


def page_url(args):
    query = {"room": args.room, "display": args.display}
    if args.gateway:
        query["gateway"] = args.gateway
    if args.clicks:
        period, threshold, floor = args.clicks
        query.update(clicks=period, click_threshold=threshold, click_floor=floor)
    return f"{args.page.rstrip('/')}/?{urlencode(query)}"


def start_browser(args, workdir, microphone):
    parts = urlsplit(args.page)
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    # The browser talks to the page's address only: no background services, pings or update checks.
    flags = ["--headless=new", "--disable-dev-shm-usage", "--no-first-run", "--no-default-browser-check",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--disable-default-apps", "--disable-domain-reliability", "--no-pings",
             "--disable-client-side-phishing-detection", "--use-fake-ui-for-media-stream"]
    if microphone is not None:
        flags += ["--use-fake-device-for-media-stream", f"--use-file-for-fake-audio-capture={microphone}"]
    # One --disable-features only: Chromium keeps the last one given.
    for flag in (*flags, "--disable-features=WebRtcHideLocalIpsWithMdns,MediaRouter,OptimizationHints,Translate",
                 f"--unsafely-treat-insecure-origin-as-secure={parts.scheme}://{parts.netloc}",
                 "--autoplay-policy=no-user-gesture-required",
                 f"--user-data-dir={os.path.join(workdir, 'profile')}"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        # Chromium's sandbox refuses to run as root.
        options.add_argument("--no-sandbox")
    # A home and runtime folder of its own: without a sound server, Chromium's PulseAudio client would
    # otherwise leave a runtime link in the user's ~/.config/pulse and its target under TMPDIR.
    env = dict(os.environ, HOME=os.path.join(workdir, "home"), XDG_RUNTIME_DIR=os.path.join(workdir, "run"))
    for folder in (env["HOME"], env["XDG_RUNTIME_DIR"]):
        os.makedirs(folder, mode=0o700, exist_ok=True)
    service = Service(executable_path=CHROMEDRIVER, log_path=os.path.join(workdir, "chromedriver.log"),
                      env=env)
    driver = webdriver.Chrome(service=service, options=options)
    driver.set_page_load_timeout(LOAD_TIMEOUT)
    driver.set_script_timeout(60)
    return driver


class PageWatch:
    """Turns the page's snapshots into events, each change once."""

    def __init__(self):
        self.state = None
        self.id = None
        self.published = False
        self.feeds = {}
        self.onsets = {}  # feed id -> onsets already told
        self.error = None

    def update(self, snapshot):
        if snapshot["state"] == "joined" and snapshot["id"] is not None and snapshot["id"] != self.id:
            self.id = snapshot["id"]
            emit("joined", id=self.id, room=snapshot["room"])
        if snapshot["published"] and not self.published:
            emit("published")
        self.published = snapshot["published"]
        present = {}
        for user in snapshot["users"]:
            if not user["self"]:
                present[user["id"]] = user
        for feed, user in present.items():
            if feed not in self.feeds:
                emit("feed", id=feed, display=user["display"])
                self.feeds[feed] = False
            if user["up"] and not self.feeds[feed]:
                emit("feed_up", id=feed)
                self.feeds[feed] = True
            told = self.onsets.get(feed, 0)
            for heard in user["onsets"][told:]:
                emit("onset", id=feed, heard=heard / 1000)
            self.onsets[feed] = len(user["onsets"])
        for feed in [f for f in self.feeds if f not in present]:
            del self.feeds[feed]
            self.onsets.pop(feed, None)
            emit("feed_left", id=feed)
        if snapshot["error"] and snapshot["error"] != self.error:
            emit("error", reason=snapshot["error"])
        self.error = snapshot["error"]
        if snapshot["state"] == "left" and self.state != "left":
            self.id = None
            emit("left")
        self.state = snapshot["state"]


class BrowserGuest:
    def __init__(self, driver):
        self.driver = driver
        self.watch = PageWatch()

    def snapshot(self):
        return self.driver.execute_script("return window.guestPage ? window.guestPage.snapshot() : null;")

    def poll(self):
        snapshot = self.snapshot()
        if snapshot is not None:
            self.watch.update(snapshot)
        return snapshot

    def click(self, element_id):
        element = self.driver.find_element(By.ID, element_id)
        if not element.is_displayed():
            emit("error", reason=f"the page shows no {element_id} button now")
            return False
        element.click()
        return True

    def set_muted(self, muted):
        snapshot = self.poll()
        if snapshot is None or snapshot["muted"] == muted or self.click("mute"):
            emit("muted" if muted else "unmuted")

    def tone(self, words):
        try:
            feed, hz = int(words[0]), float(words[1])
            seconds = float(words[2]) if len(words) > 2 else 1.0
        except (IndexError, ValueError):
            emit("error", reason="usage: tone ID HZ [SECONDS]")
            return
        db = self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "window.guestPage.measureTone(arguments[0], arguments[1], arguments[2]).then(done, () => done(null));",
            feed, hz, int(seconds * 1000))
        emit("tone", id=feed, hz=hz, db=db)

    def leave(self):
        snapshot = self.poll()
        if snapshot is None or snapshot["state"] != "joined":
            return
        self.click("leave")
        deadline = time.monotonic() + LEAVE_TIMEOUT
        while time.monotonic() < deadline and self.poll()["state"] == "joined":
            time.sleep(POLL_SECONDS)

    def command(self, line):
        """False when the driver is to stop."""
        words = line.split()
        if not words:
            return True
        name = words[0]
        if name == "join":
            self.click("join")
        elif name in ("mute", "unmute"):
            self.set_muted(name == "mute")
        elif name == "leave":
            self.leave()
        elif name == "tone":
            self.tone(words[1:])
        elif name == "levels":
            snapshot = self.poll()
            emit("levels", users=snapshot["users"] if snapshot else [])
        elif name == "quit":
            return False
        else:
            emit("error", reason=f"unknown command: {line.strip()}")
        return True


def read_commands(lines):
    for line in sys.stdin:
        lines.put(line)
    lines.put(None)


def run(args, workdir):
    microphone = args.wav
    if microphone is None and not args.no_microphone:
        microphone = os.path.join(workdir, "microphone.wav")
        write_tone(microphone, args.tone)
    try:
        driver = start_browser(args, workdir, microphone)
    except WebDriverException as error:
        emit("error", reason=f"the browser did not start: {error.msg}")
        return 1
    stopping = threading.Event()
    for signum in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, lambda _signum, _frame: stopping.set())
    try:
        try:
            driver.get(page_url(args))
        except (TimeoutException, WebDriverException) as error:
            emit("error", reason=f"the page did not load: {error.msg}")
            return 1
        guest = BrowserGuest(driver)
        emit("loaded", url=driver.current_url, browser=driver.capabilities.get("browserVersion"))
        if not args.no_join:
            guest.command("join")
        lines = queue.Queue()
        if not args.no_stdin:
            threading.Thread(target=read_commands, args=(lines,), name="commands", daemon=True).start()
        leave_at = time.monotonic() + args.leave_after if args.leave_after else None
        while not stopping.is_set():
            if leave_at is not None and time.monotonic() > leave_at:
                break
            try:
                line = lines.get(timeout=POLL_SECONDS)
            except queue.Empty:
                line = ""
            if line is None:
                break
            try:
                if not guest.command(line):
                    break
                guest.poll()
            except JavascriptException as error:
                emit("error", reason=f"page script: {error.msg}")
        guest.leave()
        return 0
    except WebDriverException as error:
        emit("error", reason=f"the browser failed: {error.msg}")
        return 1
    finally:
        driver.quit()


def parse_args(argv):
    parser = argparse.ArgumentParser(description="A guest of the line in headless chromium.")
    parser.add_argument("--page", required=True, help="the guest page, http://ADDR:PORT/ of tools/gateway")
    parser.add_argument("--room", required=True, help="room number")
    parser.add_argument("--display", default="browser guest")
    parser.add_argument("--gateway", help="ws:// URL of the gateway (default: the page's own address)")
    source = parser.add_mutually_exclusive_group()
    source.add_argument("--tone", type=float, default=440.0, help="the microphone sends a tone of this frequency")
    source.add_argument("--wav", help="the microphone plays this WAV file, looped")
    source.add_argument("--no-microphone", action="store_true",
                        help="no fake microphone: the browser has only the devices of this machine")
    parser.add_argument("--clicks", nargs=3, type=float, metavar=("PERIOD", "THRESHOLD", "FLOOR"),
                        help="time the click onsets heard from each other user: clicks PERIOD seconds apart or "
                        "more, an onset where the audio first reaches THRESHOLD of the loud clicks' level and "
                        "at least FLOOR (full scale 1)")
    parser.add_argument("--workdir", help="browser profile and logs (default: a temporary folder, removed)")
    parser.add_argument("--no-join", action="store_true", help="open the page without pressing join")
    parser.add_argument("--leave-after", type=float, default=None, help="leave after this many seconds")
    parser.add_argument("--no-stdin", action="store_true", help="take no commands from stdin")
    return parser.parse_args(argv)


def main():
    emit("started")
    args = parse_args(sys.argv[1:])
    own = args.workdir is None
    workdir = args.workdir or tempfile.mkdtemp(prefix="browser-guest-")
    os.makedirs(workdir, exist_ok=True)
    try:
        return run(args, workdir)
    finally:
        if own:
            shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
