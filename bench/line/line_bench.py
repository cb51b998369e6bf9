#!/usr/bin/python3
"""Benchmarks of the whole line: tandrel32 on the in-house SDK through a real Janus, against tools/guest
(aiortc) in the same room, each figure measured in one run and printed as a ratio.

- join: the studio's "JOIN_CHANNEL" to its result, against a guest's start to Janus's "webrtcup" for
  it (tools/guest "started" to "published"), one join at a time, alternating; medians (goal ≤ 1.2);
- mouth to ear: a click read from the host's microphone file (the SDK's file audio) to its onset in a
  listening guest's recording, against a click sent by another guest to the same listener through the
  same Janus; medians (goal: under 70 ms and not above the guest-to-guest figure), with the stages
  before and after the wire (bench/line/rtp_sniffer.py); and in the same run the same clicks to their
  onsets in what a browser listener plays (the guest page in headless chromium, which times them
  itself), host to browser against guest to browser (goal: not above 1.0);
- CPU (percent of one core), resident memory and the busiest threads of tandrel32 with 1, 2, 4, 8 and
  16 guests on the line, over 60 s each, on the test file device and on a private PulseAudio daemon's
  devices (goals on PulseAudio: 1 guest under 6 %, 8 under 10 %, at most 0.6 % per added guest), and
  what mixing all eight guests costs against WebRTC's three-loudest mix (the mixer benchmark); with
  --soak, the growth of resident memory between minute 1 and minute 10 of a line with 8 guests (goal:
  under 5 %);
- load: 8 lines of 4 guests and one of 16 at once, each tandrel32 launched by a studio of its own, the
  CPU of every helper over the same window, and the gaps in each line's steady tones, the host's in every
  guest's recording of it and every guest's in the host's playout (bench/line/tone_gaps.py; goal: no
  gap); --drill-gap stalls a helper and a guest in the window to show that the check finds it.

Runs itself inside a private network namespace (tools/netns/run_in_netns.py). Usage:
  bench/line/line_bench.py [--build DIR] [--joins N] [--clicks N] [--seconds S] [--soak] [--only PART]
      [--guests 1,2,4,8,16] [--devices file,pulse] [--baseline OTHER_BUILD] [--profile] [--drill-gap]
      [--no-chromium]
(PART: join, m2e, cpu, load or soak.)
Exit status 0 when every figure could be measured (whether or not it meets its goal), 1 otherwise.
"""

import argparse
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "demo"))

import click_timing  # noqa: E402
import tone_gaps  # noqa: E402
from pulse_daemon import MUSIC_DESCRIPTION, PulseDaemon, PulseDaemonError  # noqa: E402
from rtp_sniffer import RtpSniffer, udp_ports  # noqa: E402
from line_peers import PYTHON, LinePeers, PeerError, in_namespace, run_in_namespace  # noqa: E402
from studio_driver import StudioDriver  # noqa: E402

HOST_UID = "1001"
JOIN_LIMIT = 30.0
GUEST_LIMIT = 60.0
BROWSER_LIMIT = 90.0
RESULT_LIMIT = 10.0
CLICK_PERIOD = 1.0
HOST_CLICK_HZ = 1000
GUEST_CLICK_HZ = 2000
MIC_SECONDS = 120
# The host, the two guests and the browser listener publish in the mouth-to-ear room.
M2E_PUBLISHERS = 4
SETTLE_SECONDS = 5.0
# A 20 ms Opus packet of the host's is complete one 10 ms capture tick after its first frame was read.
HOST_PACKET_FILL_MS = 10.0
# How early the file-read clock may place a tick (it is known to about a millisecond).
CLOCK_SLACK_MS = 3.0
RTP_WRAP = 1 << 32
# Where the loud packet's first 10 ms frame may lie from the click's, latest first.
CLICK_FRAME_PLACES = (2, 1, 0, -1)
SOAK_SECONDS = 600.0
LOAD_GUESTS = 8
GUEST_COUNTS = (1, 2, 4, 8, 16)
# Goals of tandrel32 on the PulseAudio device, percent of one core.
CPU_GOALS = {1: 6.0, 8: 10.0}
SLOPE_GOAL = 0.6
LINE_SETTINGS = {"appId": "bench-app", "bitRate": 64000, "sampleRate": 48000, "channel": 1, "volIndicateType": 0}
LOAD = "load"
PARTS = ("join", "m2e", "cpu", LOAD)
SOAK = "soak"
# The load part: lines at once on one machine, each with a studio and tandrel32 of its own, in rooms
# from LOAD_ROOM + 1 on; then one more line with more guests, at the same time.
LOAD_LINES = 8
LOAD_LINE_GUESTS = 4
BIG_LINE_GUESTS = 16
LOAD_ROOM = 5400
# What the load part may take beside its window: the lines start, the guests join, the files are scanned.
LOAD_LIMIT = 300.0
# Each line's tones, at multiples of 100 Hz (tone_gaps): the host's microphone and music, and its guests'
# (from LOAD_GUEST_HZ up, LOAD_GUEST_STEP_HZ apart), whose peaks share LOAD_MIX_PEAK so the mix stays
# below full scale.
LOAD_MIC_HZ, LOAD_MIC_PEAK = 300, 8000
LOAD_MUSIC_HZ, LOAD_MUSIC_PEAK = 500, 4000
LOAD_GUEST_HZ, LOAD_GUEST_STEP_HZ = 700, 200
LOAD_MIX_PEAK = 24000
# --drill-gap stops the first line's tandrel32 this long in the middle of the window.
DRILL_SECONDS = 0.3


def median(values):
    return statistics.median(values) if values else None


TICKS = os.sysconf("SC_CLK_TCK")


def read_stat(path):
    """(name, fields after the name, CPU seconds: user plus system) of a /proc stat file."""
    with open(path, encoding="ascii", errors="replace") as f:
        text = f.read()
    fields = text.rsplit(")", 1)[1].split()
    return text[text.index("(") + 1:text.rindex(")")], fields, (int(fields[11]) + int(fields[12])) / TICKS


class ProcessMeter:
    """CPU time and resident memory of one process, from /proc."""

    def __init__(self, pid):
        self.pid = pid

    def cpu_seconds(self):
        return read_stat(f"/proc/{self.pid}/stat")[2]

    def rss_mib(self):
        with open(f"/proc/{self.pid}/status", encoding="ascii") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
        return 0.0

    def thread_figures(self):
        """(CPU seconds, context switches) of each thread by name (threads of one name added up)."""
        by_name = {}
        for task in os.listdir(f"/proc/{self.pid}/task"):
            try:
                name, _, cpu = read_stat(f"/proc/{self.pid}/task/{task}/stat")
                with open(f"/proc/{self.pid}/task/{task}/status", encoding="ascii", errors="replace") as f:
                    switches = sum(int(line.split()[1]) for line in f
                                   if line.split(":")[0].endswith("ctxt_switches"))
            except OSError:
                continue
            seconds, woken = by_name.get(name, (0.0, 0))
            by_name[name] = (seconds + cpu, woken + switches)
        return by_name

    def begin(self):
        self._start = (self.cpu_seconds(), self.thread_figures(), time.monotonic())
        self._rss = []

    def sample(self):
        self._rss.append(self.rss_mib())

    def end(self):
        """(percent of one core, mean RSS MiB, last RSS MiB, the busiest threads as "name percent, wake-ups
        a second") since begin()."""
        start_cpu, start_threads, start = self._start
        used = self.cpu_seconds() - start_cpu
        elapsed = time.monotonic() - start
        threads = self.thread_figures()
        busy = []
        for name, (seconds, switches) in threads.items():
            seconds_before, switches_before = start_threads.get(name, (0.0, 0))
            busy.append(((seconds - seconds_before) / elapsed * 100, (switches - switches_before) / elapsed, name))
        busy = sorted(busy)[::-1][:6]
        return (100.0 * used / elapsed, statistics.mean(self._rss), self._rss[-1],
                ", ".join(f"{name} {percent:.1f} % {woken:.0f}/s" for percent, woken, name in busy))


class BrowserMeter:
    """CPU time and memory of a browser's processes (every descendant of `pid` run from the chromium
    binary; the driver and the script that starts them are left out). Memory is the proportional set size,
    so that pages the processes share count once."""

    def __init__(self, pid):
        self.pid = pid

    def processes(self):
        """{pid: (CPU seconds, process type)} of the browser's processes now."""
        parents = {}
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    _, fields, cpu = read_stat(f"/proc/{entry}/stat")
                    parents[int(entry)] = (int(fields[1]), cpu)
                except OSError:
                    continue
        found, frontier = {}, {self.pid}
        while frontier:
            children = {pid for pid, (parent, _) in parents.items() if parent in frontier}
            for pid in children:
                try:
                    if os.path.basename(os.readlink(f"/proc/{pid}/exe")).startswith("chromium"):
                        # Chromium rewrites its command line as one text with spaces.
                        with open(f"/proc/{pid}/cmdline", "rb") as f:
                            kind = next((arg[7:].decode() for arg in f.read().replace(b"\0", b" ").split()
                                         if arg.startswith(b"--type=")), "browser")
                        found[pid] = (parents[pid][1], kind)
                except OSError:
                    continue
            frontier = children
        return found

    def pss_mib(self):
        total = 0
        for pid in self.processes():
            try:
                with open(f"/proc/{pid}/smaps_rollup", encoding="ascii") as f:
                    total += next((int(line.split()[1]) for line in f if line.startswith("Pss:")), 0)
            except OSError:
                continue
        return total / 1024

    def begin(self):
        self._start = (self.processes(), time.monotonic())
        self._rss = []

    def sample(self):
        self._rss.append(self.pss_mib())

    def end(self):
        """As ProcessMeter.end(), the busiest processes by type in place of threads."""
        before, start = self._start
        elapsed = time.monotonic() - start
        by_kind = {}
        for pid, (seconds, kind) in self.processes().items():
            by_kind[kind] = by_kind.get(kind, 0.0) + seconds - before.get(pid, (0.0, kind))[0]
        used = sum(by_kind.values())
        busy = sorted(((seconds / elapsed * 100, kind) for kind, seconds in by_kind.items()), reverse=True)[:6]
        return (100.0 * used / elapsed, statistics.mean(self._rss), self._rss[-1],
                ", ".join(f"{kind} {percent:.1f} %" for percent, kind in busy))


def measure_together(meters, seconds):
    """ProcessMeter.end() of each meter over the same `seconds`, resident memory sampled once a second."""
    for meter in meters:
        meter.begin()
    start = time.monotonic()
    while True:
        for meter in meters:
            meter.sample()
        if time.monotonic() - start >= seconds:
            break
        time.sleep(1.0)
    return [meter.end() for meter in meters]


class LineBench:
    def __init__(self, args):
        self.args = args
        self.helper = os.path.join(args.build, "bin", "tandrel32")
        self.work = tempfile.mkdtemp(prefix="tandrel-line-bench-")
        self.peers = LinePeers(self.work)
        self.results = {}
        self.failures = []

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def log(self, text):
        print(f"  {text}", file=sys.stderr, flush=True)

    # ---- a studio with tandrel32 --------------------------------------------------------------------

    def start_studio(self, name, mic, device="file", helper=None, music="tone:1000", pulse=None):
        """tandrel32 on the file device (the microphone file `mic`, clicks pass unaltered with echo
        cancellation and noise suppression off, neither adds delay; the music from the wave input's file
        back end), or on the private PulseAudio daemon's devices with both on and the music from one of its
        sources, as a studio runs it."""
        on_pulse = device == "pulse"
        env = self.peers.host_environment(None if on_pulse else mic, self.path(f"{name}-played.wav"), music,
                                          "Music")
        if on_pulse:
            env = pulse.environment(env)
            env["TANDREL_WAVEIN_BACKEND"] = "pulse"
            env.pop("TANDREL_WAVEIN_DEVICES", None)
        studio = StudioDriver(self.work, helper or self.helper, env, name=name)
        connected = studio.wait_connected()
        if connected is None or connected.get("event") != "connected":
            studio.stop()
            raise PeerError(f"{name}: tandrel32 did not connect; see {studio.transcript_path}")
        studio.send("SEND_CONTEXT_PARAMETER", **self.peers.context(f"bench-{name}"))
        studio.send("ENABLE_AEC", enable_aec=on_pulse)
        studio.send("ENABLE_DENOISE", enable_aec=on_pulse)
        music_name = f"{MUSIC_DESCRIPTION} (virtual audio cable)" if on_pulse else "Music (virtual audio cable)"
        studio.send("SET_DEVICE_ID", type=3, device_id="music", device_name=music_name)
        return studio

    @staticmethod
    def join(studio, room, processing=False):
        """Milliseconds from the studio's JOIN_CHANNEL to a successful result, or None."""
        mark = studio.mark()
        studio.send("JOIN_CHANNEL", token="bench", channel_id=room, user_name="host", user_id=HOST_UID,
                    is_use_vac=True)
        sent = studio.wait_sent("JOIN_CHANNEL", RESULT_LIMIT, mark)
        result = studio.wait_received("JOIN_CHANNEL", JOIN_LIMIT, mark)
        if sent is None or result is None or not result["message"]["parameters"].get("success"):
            return None
        # The helper hands the noise-suppression switch to the engine only while one exists, and the join
        # passes on the echo canceller's alone: without this the engine keeps WebRTC's default, on.
        studio.send("ENABLE_DENOISE", enable_aec=processing)
        return (result["time"] - sent["time"]) * 1000

    @staticmethod
    def leave(studio):
        mark = studio.mark()
        studio.send("LEAVE_CHANNEL")
        return studio.wait_received("LEAVE_CHANNEL", RESULT_LIMIT, mark) is not None

    def guest_gone(self, guest):
        guest.send("leave")
        guest.wait_event("left", RESULT_LIMIT)
        guest.stop()

    # ---- join ----------------------------------------------------------------------------------------

    def bench_join(self):
        room = "5301"
        mic = self.path("join-mic.wav")
        click_timing.write_clicks(mic, HOST_CLICK_HZ, 1.0, CLICK_PERIOD, 0, 2)
        studio = self.start_studio("join-studio", mic)
        studio_ms, guest_ms = [], []
        try:
            for i in range(self.args.joins):
                guest = self.peers.start_guest(f"join-guest-{i}", room, tone=440, subscribe=False)
                published = guest.wait_event("published", GUEST_LIMIT)
                started = guest.find("started")
                if published and started:
                    guest_ms.append((published["time"] - started["time"]) * 1000)
                self.guest_gone(guest)
                took = self.join(studio, room)
                if took is not None:
                    studio_ms.append(took)
                self.leave(studio)
        finally:
            studio.stop()
        self.log(f"join: tandrel32 {sorted(round(x) for x in studio_ms)} ms")
        self.log(f"join: tools/guest {sorted(round(x) for x in guest_ms)} ms")
        if len(studio_ms) < self.args.joins or len(guest_ms) < self.args.joins:
            self.failures.append(f"join: {len(studio_ms)} studio and {len(guest_ms)} guest joins of "
                                 f"{self.args.joins} succeeded")
        self.results["join"] = (median(studio_ms), median(guest_ms), len(studio_ms), len(guest_ms))

    # ---- mouth to ear ----------------------------------------------------------------------------------

    def bench_mouth_to_ear(self):
        room = "5302"
        count = self.args.clicks
        line_seconds = count * CLICK_PERIOD + 6
        mic = self.path("m2e-host-clicks.wav")
        host_onsets = click_timing.write_clicks(mic, HOST_CLICK_HZ, 1.0, CLICK_PERIOD, MIC_SECONDS, MIC_SECONDS)
        guest_wav = self.path("m2e-guest-clicks.wav")
        guest_onsets = click_timing.write_clicks(guest_wav, GUEST_CLICK_HZ, 0.5, CLICK_PERIOD,
                                                 int(line_seconds) + 30, line_seconds + 30)
        # The music device and the browser's microphone play silence: the host's music path runs, and
        # the clicks stand alone on the wire, where their packets are told from the others by their size.
        silence = self.path("m2e-silence.wav")
        click_timing.write_clicks(silence, HOST_CLICK_HZ, 0.0, CLICK_PERIOD, 0, MIC_SECONDS)
        self.peers.create_room(room, M2E_PUBLISHERS)
        listener = self.peers.start_guest("m2e-listener", room, tone=0)
        if listener.wait_event("published", GUEST_LIMIT) is None:
            raise PeerError(listener.describe_failure("the listening guest did not join"))
        browser = self.start_browser_listener(room, silence)
        clicker = self.peers.start_guest("m2e-clicker", room, wav=guest_wav, subscribe=False)
        sending = clicker.wait_event("sending", GUEST_LIMIT)
        joined = clicker.find("joined")
        studio = self.start_studio("m2e-studio", mic, music=silence)
        clock = click_timing.FileReadClock(studio.helper_pid, mic)
        sniffer = RtpSniffer()
        try:
            if self.join(studio, room) is None:
                raise PeerError("mouth to ear: the studio's join failed")
            time.sleep(line_seconds / 2)
            host_ports, guest_ports = udp_ports(studio.helper_pid), udp_ports(clicker.proc.pid)
            time.sleep(line_seconds / 2)
            self.leave(studio)
        finally:
            sniffer.stop()
            studio.stop()
            clock.stop()
            self.guest_gone(clicker)
            if browser is not None:
                self.guest_gone(browser)
            self.guest_gone(listener)
        if clock.error:
            raise PeerError(f"mouth to ear: {clock.error}")
        recordings = {str(e["id"]): e for e in listener.events if e.get("event") == "recording"}
        host_sent = [t for t in (clock.read_time(s) for s in host_onsets) if t is not None]
        host = latencies(recorded_onsets(recordings.get(HOST_UID)), host_sent)
        for who, ports in (("host", host_ports), ("guest", guest_ports)):
            sizes = sorted(p[2] for p in sniffer.packets(ports))
            self.log(f"wire: {who} ports {sorted(ports)}, {len(sizes)} Opus packets, payload bytes "
                     f"{sizes[0] if sizes else '-'} to {sizes[-1] if sizes else '-'}, "
                     f"{sum(p[3] for p in sniffer.packets(ports))} loud runs")
        with open(self.path("m2e-wire.json"), "w", encoding="ascii") as f:
            json.dump({"host": sniffer.packets(host_ports), "guest": sniffer.packets(guest_ports),
                       "host_read": [(s, clock.read_time(s)) for s in host_onsets],
                       "guest_first_frame_time": sending["first_frame_time"] if sending else None,
                       "guest_onsets": guest_onsets}, f)
        host_wire = host_send_delays(sniffer.packets(host_ports), host_onsets, clock.read_time)
        guest, guest_wire, guest_sent = [], [], []
        if sending and joined:
            first = sending["first_frame_time"]
            frame = click_timing.RATE // 50
            guest_sent = [first + (s // frame) * 0.02 for s in guest_onsets]
            guest = latencies(recorded_onsets(recordings.get(str(joined["id"]))), guest_sent)
            guest_wire = guest_send_delays(sniffer.packets(guest_ports), guest_onsets, first)
        host, guest = host[:count], guest[:count]
        self.log(f"mouth to ear: host to guest {[round(x) for x in host]} ms")
        self.log(f"mouth to ear: guest to guest {[round(x) for x in guest]} ms")
        if browser is not None:
            heard = {}
            for event in browser.events:
                if event.get("event") == "onset":
                    heard.setdefault(str(event["id"]), []).append(event["heard"])
            with open(self.path("m2e-browser-onsets.json"), "w", encoding="ascii") as f:
                json.dump(heard, f)
            host_browser = latencies(heard.get(HOST_UID, []), host_sent)[:count]
            guest_browser = latencies(heard.get(str(joined["id"]) if joined else None, []), guest_sent)[:count]
            self.log(f"mouth to ear: host to browser {[round(x) for x in host_browser]} ms")
            self.log(f"mouth to ear: guest to browser {[round(x) for x in guest_browser]} ms")
            if len(host_browser) < count or len(guest_browser) < count:
                self.failures.append(f"mouth to ear: the browser heard {len(host_browser)} host and "
                                     f"{len(guest_browser)} guest clicks of {count}")
            self.results["m2e_browser"] = (median(host_browser), median(guest_browser), len(host_browser),
                                           len(guest_browser))
        self.log(f"packet complete to wire: host {len(host_wire)} packets, deciles "
                 f"{[round(x, 1) for x in deciles(host_wire)]} ms")
        self.log(f"packet complete to wire: guest {len(guest_wire)} packets, deciles "
                 f"{[round(x, 1) for x in deciles(guest_wire)]} ms")
        if len(host) < count or len(guest) < count:
            self.failures.append(f"mouth to ear: {len(host)} host and {len(guest)} guest clicks of {count} heard")
        self.results["m2e"] = (median(host), median(guest), len(host), len(guest))
        self.results["m2e_wire"] = (median(host_wire), median(guest_wire), len(host_wire), len(guest_wire))

    def start_browser_listener(self, room, microphone):
        """The guest page in headless chromium as a second listener, its microphone `microphone`, timing
        the click onsets it plays from each user with the rule of click_timing.heard_onsets; None (and a
        failure noted) when it does not join, so that the aiortc listener's figures still come."""
        clicks = (CLICK_PERIOD, click_timing.THRESHOLD, click_timing.LEVEL_FLOOR / click_timing.FULL_SCALE)
        browser = self.peers.start_browser_guest("m2e-browser", room, wav=microphone,
                                                 extra=["--clicks", *map(str, clicks)])
        if browser.wait_event("published", BROWSER_LIMIT) is None:
            self.failures.append(browser.describe_failure("mouth to ear: the browser listener did not join"))
            browser.stop()
            return None
        return browser

    # ---- CPU and memory --------------------------------------------------------------------------------

    def load_line(self, name, room, device="file", helper=None, pulse=None):
        mic = self.path(f"{name}-mic.wav")
        click_timing.write_clicks(mic, HOST_CLICK_HZ, 0.5, CLICK_PERIOD, 60, 60)
        return self.joined_studio(name, room, max(self.args.guests) + 4, mic, device, helper, pulse=pulse)

    def joined_studio(self, name, room, publishers, mic, device="file", helper=None, **studio):
        """A room for that many publishers, and a studio with its tandrel32 (start_studio) joined to it."""
        self.peers.create_room(room, publishers)
        studio = self.start_studio(name, mic, device, helper, **studio)
        if self.join(studio, room, device == "pulse") is None:
            studio.stop()
            raise PeerError(f"{name}: the studio's join failed")
        return studio

    def add_guests(self, studio, name, room, first, count):
        guests = []
        mark = studio.mark()
        for i in range(first, first + count):
            guests.append(self.peers.start_guest(f"{name}-guest-{i}", room, tone=300 + 40 * i, subscribe=False))
        for guest in guests:
            if guest.wait_event("published", GUEST_LIMIT) is None:
                raise PeerError(guest.describe_failure("a load guest did not join"))
        arrived = 0
        deadline = time.monotonic() + GUEST_LIMIT
        while arrived < count and time.monotonic() < deadline:
            if studio.wait_received("LINE_USERLIST_CHANGE", 1.0, mark, is_user_arrive=True):
                arrived += 1
                mark = studio.mark()
        return guests

    def cpu_series(self, device, room):
        """{helper: {guests: (percent of one core, mean RSS MiB, last RSS MiB, busiest threads)}} on one
        device: this build's tandrel32, with --baseline the other build's, and on the PulseAudio device a
        headless Chromium page doing the host's job (one microphone published, every guest played), all at
        the same time, each in a room of its own with as many guests."""
        helpers = {"this": self.helper}
        if self.args.baseline:
            helpers["baseline"] = os.path.join(self.args.baseline, "bin", "tandrel32")
        browser = device == "pulse" and self.args.chromium
        labels = list(helpers) + (["chromium"] if browser else [])
        lines = {}
        guests = {label: [] for label in labels}
        series = {label: {} for label in labels}
        # A PulseAudio daemon for each: readers of one source share its latency, the smallest asked for.
        daemons = {}
        try:
            if device == "pulse":
                for label in labels:
                    daemons[label] = PulseDaemon(self.path(f"pulse-{label}"))
                    daemons[label].start()
            for i, (label, helper) in enumerate(helpers.items()):
                lines[label] = (self.load_line(f"load-{device}-{label}", str(int(room) + 10 * i), device, helper,
                                               daemons.get(label)),
                                str(int(room) + 10 * i))
            if browser:
                lines["chromium"] = (self.load_browser(f"load-{device}-chromium", str(int(room) + 50),
                                                       daemons["chromium"]),
                                     str(int(room) + 50))
            for count in self.args.guests:
                for label, (host, line_room) in lines.items():
                    had = len(guests[label])
                    add = self.add_browser_guests if label == "chromium" else self.add_guests
                    guests[label] += add(host, f"load-{device}-{label}", line_room, had, count - had)
                time.sleep(SETTLE_SECONDS)
                profiles = [self.start_profile(host.helper_pid, f"{device}-{label}-{count}")
                            for label, (host, _) in lines.items() if label != "chromium"]
                meters = [BrowserMeter(host.proc.pid) if label == "chromium" else ProcessMeter(host.helper_pid)
                          for label, (host, _) in lines.items()]
                measured = measure_together(meters, self.args.seconds)
                for profile in profiles:
                    if profile is not None:
                        profile.wait()
                for label, figures in zip(lines, measured):
                    series[label][count] = figures
                    self.log(f"cpu: {device} device, {label}, {guests_text(count)} {figures[0]:.1f} % of one core, "
                             f"{'PSS' if label == 'chromium' else 'RSS'} {figures[1]:.1f} MiB; busiest "
                             f"{'processes' if label == 'chromium' else 'threads'}: {figures[3]}")
            for label, (host, _) in lines.items():
                if label != "chromium":
                    self.leave(host)
        finally:
            for label, (host, _) in lines.items():
                host.stop()
            for started in guests.values():
                for guest in started:
                    guest.stop()
            for daemon in daemons.values():
                daemon.stop()
        return series

    def load_browser(self, name, room, pulse):
        """Headless Chromium on the guest page as a host: the private PulseAudio daemon's microphone and
        speakers (no fake devices), its own room."""
        self.peers.create_room(room, max(self.args.guests) + 4)
        browser = self.peers.start_browser_guest(name, room, microphone=False, env=pulse.environment(os.environ))
        if browser.wait_event("published", GUEST_LIMIT) is None:
            browser.stop()
            raise PeerError(browser.describe_failure("the Chromium host did not publish"))
        return browser

    def add_browser_guests(self, browser, name, room, first, count):
        guests = [self.peers.start_guest(f"{name}-guest-{i}", room, tone=300 + 40 * i, subscribe=False)
                  for i in range(first, first + count)]
        for guest in guests:
            if guest.wait_event("published", GUEST_LIMIT) is None:
                raise PeerError(guest.describe_failure("a load guest did not join"))
        if not browser.wait_count("feed_up", first + count, GUEST_LIMIT):
            raise PeerError(browser.describe_failure("the Chromium host did not hear every guest"))
        return guests

    def start_profile(self, pid, name):
        """With --profile: perf's call-graph samples of tandrel32 over the window, into the work folder."""
        if not self.args.profile:
            return None
        out = self.path(f"perf-{name}.data")
        self.log(f"cpu: profile in {out}")
        return subprocess.Popen(["perf", "record", "-e", "cpu-clock", "-F", "999", "--call-graph", "dwarf,16384",
                                 "-p", str(pid), "-o", out, "--", "sleep", str(self.args.seconds)],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def bench_cpu(self):
        series = {}
        if "file" in self.args.devices:
            series["file"] = self.cpu_series("file", "5303")
        if "pulse" in self.args.devices:
            try:
                series["pulse"] = self.cpu_series("pulse", "5305")
            except PulseDaemonError as error:
                self.failures.append(f"cpu on the PulseAudio device: {error}")
        self.results["cpu"] = series
        self.results["mix"] = self.mix_cost()
        self.results["encode"] = self.encode_cost()

    def median_cpu_times(self, name, what):
        """{benchmark argument: median CPU time in ns} of one of the audio benchmarks, or None (a failure
        is noted)."""
        program = os.path.join(self.args.build, "bench", "audio", name)
        try:
            done = subprocess.run([program, "--benchmark_format=json", "--benchmark_repetitions=5",
                                   "--benchmark_report_aggregates_only=true"],
                                  capture_output=True, text=True, timeout=120)
            runs = json.loads(done.stdout)["benchmarks"]
        except (OSError, subprocess.TimeoutExpired, ValueError, KeyError) as error:
            self.failures.append(f"{what}: {program}: {error}")
            return None
        scale = {"ns": 1, "us": 1e3, "ms": 1e6}
        medians = {int(r["run_name"].rsplit("/", 1)[1]): r["cpu_time"] * scale[r["time_unit"]] for r in runs
                   if r.get("aggregate_name") == "median" and r.get("time_unit") in scale}
        if len(medians) != 2:
            self.failures.append(f"{what}: unexpected output of {program}")
            return None
        return medians

    def mix_cost(self):
        """(ns per 10 ms mix of eight guests: WebRTC's three loudest, every stream), from the mixer benchmark."""
        medians = self.median_cpu_times("qxrtc_mixer_bench", "mix cost")
        return tuple(medians[k] for k in sorted(medians)) if medians else None

    def encode_cost(self):
        """(ns per 20 ms Opus packet: the loss rate left to the receiver, the engine's pinned 50 %), from the
        encoder benchmark."""
        medians = self.median_cpu_times("qxrtc_opus_bench", "encode cost")
        return (medians[0], medians[1]) if medians else None

    def bench_soak(self):
        room = "5304"
        studio = self.load_line("soak-studio", room)
        meter = ProcessMeter(studio.helper_pid)
        guests = []
        joined = time.monotonic()
        try:
            guests += self.add_guests(studio, "soak", room, 0, LOAD_GUESTS)
            time.sleep(max(0.0, joined + 60 - time.monotonic()))
            minute1 = meter.rss_mib()
            self.log(f"soak: RSS at minute 1 {minute1:.1f} MiB")
            time.sleep(max(0.0, joined + SOAK_SECONDS - time.monotonic()))
            minute10 = meter.rss_mib()
            self.log(f"soak: RSS at minute 10 {minute10:.1f} MiB")
            self.leave(studio)
        finally:
            studio.stop()
            for guest in guests:
                guest.stop()
        self.results["soak"] = (minute1, minute10)

    # ---- load: lines at once -------------------------------------------------------------------------

    def bench_load(self):
        """LOAD_LINES lines of LOAD_LINE_GUESTS guests and one of BIG_LINE_GUESTS, all at once: the CPU of
        every tandrel32 over the same window, and the gaps in each line's tones, the host's microphone and
        music in every guest's recording of the host (capture) and every guest's tone in the host's playout
        file (mix). The microphone is a looped one-second tone file; the guests listen to the host only."""
        mic = self.path("load-mic.wav")
        tone_gaps.write_tone(mic, LOAD_MIC_HZ, LOAD_MIC_PEAK)
        lines = []
        try:
            for number, count in enumerate([LOAD_LINE_GUESTS] * LOAD_LINES + [BIG_LINE_GUESTS], start=1):
                lines.append(self.tone_line(number, count, mic))
            for line in lines:
                self.start_listeners(line)
            for line in lines:
                self.wait_listeners(line)
            time.sleep(SETTLE_SECONDS)
            drill = self.drill_gap(lines[0], lines[1]) if self.args.drill_gap else None
            measured = measure_together([ProcessMeter(line["studio"].helper_pid) for line in lines],
                                        self.args.seconds)
            if drill is not None:
                drill.join()
            guests = [guest for line in lines for guest in line["guests"]]
            for guest in guests:
                guest.send("leave")
            for guest in guests:
                guest.wait_event("left", RESULT_LIMIT)
            for line in lines:
                self.leave(line["studio"])
        finally:
            for line in lines:
                line["studio"].stop()
                for guest in line["guests"]:
                    guest.stop()
        self.results["load"] = [self.line_gaps(line, figures) for line, figures in zip(lines, measured)]

    def tone_line(self, number, count, mic):
        """A joined line for `count` guests: tandrel32 on the file device with the microphone tone, and its
        music a tone of the file wave-input back end."""
        name, room = f"load-{number}", str(LOAD_ROOM + number)
        studio = self.joined_studio(name, room, count + 4, mic, music=f"tone:{LOAD_MUSIC_HZ}:{LOAD_MUSIC_PEAK}")
        return {"number": number, "name": name, "room": room, "studio": studio, "guests": [],
                "tones": [LOAD_GUEST_HZ + LOAD_GUEST_STEP_HZ * i for i in range(count)],
                "played": self.path(f"{name}-played.wav")}

    def start_listeners(self, line):
        """The line's guests, each sending its tone from a file and listening to the host only."""
        peak = LOAD_MIX_PEAK // len(line["tones"])
        line["mark"] = line["studio"].mark()
        for i, hz in enumerate(line["tones"]):
            wav = self.path(f"load-tone-{hz}-{peak}.wav")
            if not os.path.exists(wav):
                tone_gaps.write_tone(wav, hz, peak)
            line["guests"].append(self.peers.start_guest(f"{line['name']}-guest-{i}", line["room"], wav=wav,
                                                         extra=("--feed", HOST_UID)))

    @staticmethod
    def wait_listeners(line):
        """Until every guest hears the host and the studio has seen every guest arrive."""
        for guest in line["guests"]:
            if guest.wait_event("published", GUEST_LIMIT) is None:
                raise PeerError(guest.describe_failure("a load guest did not join"))
            if guest.wait_event("recording", GUEST_LIMIT, id=int(HOST_UID)) is None:
                raise PeerError(guest.describe_failure("a load guest did not hear the host"))
            joined = guest.find("joined")
            if line["studio"].wait_received("LINE_USERLIST_CHANGE", GUEST_LIMIT, line["mark"], is_user_arrive=True,
                                            user_id=str(joined["id"])) is None:
                raise PeerError(f"{line['name']}: the studio did not see {guest.name} arrive")

    def drill_gap(self, host_line, guest_line):
        """Stops one line's tandrel32 and a guest of another line for DRILL_SECONDS in the middle of the
        window, as a stalled machine would: the capture check of the first line and the mix check of the
        second must find it."""
        pids = [host_line["studio"].helper_pid, guest_line["guests"][0].proc.pid]

        def pause():
            time.sleep(self.args.seconds / 2)
            for pid in pids:
                os.kill(pid, signal.SIGSTOP)
            try:
                time.sleep(DRILL_SECONDS)
            finally:
                for pid in pids:
                    os.kill(pid, signal.SIGCONT)
            self.log(f"load: drill: tandrel32 of line {host_line['number']} and {guest_line['guests'][0].name} "
                     f"stopped for {DRILL_SECONDS * 1000:.0f} ms")

        thread = threading.Thread(target=pause, name="gap-drill", daemon=True)
        thread.start()
        return thread

    def line_gaps(self, line, figures):
        """(line, guests, percent of one core, capture ToneGaps, mix ToneGaps, tones not heard)."""
        capture, mix, unheard = [], [], 0
        for guest in line["guests"]:
            recording = guest.find("recording", id=int(HOST_UID))
            found = self.scan_tones(recording["file"], (LOAD_MIC_HZ, LOAD_MUSIC_HZ)) if recording else {}
            for hz in (LOAD_MIC_HZ, LOAD_MUSIC_HZ):
                if found.get(hz) is None:
                    unheard += 1
                else:
                    capture.append(found[hz])
        found = self.scan_tones(line["played"], line["tones"])
        for hz in line["tones"]:
            if found.get(hz) is None:
                unheard += 1
            else:
                mix.append(found[hz])
        capture, mix = tone_gaps.add_up(capture), tone_gaps.add_up(mix)
        count = len(line["guests"])
        self.log(f"load: line {line['number']}, {guests_text(count)}: {figures[0]:.1f} % of one core, RSS "
                 f"{figures[1]:.1f} MiB; capture {capture}, mix {mix}, {unheard} tones not heard; busiest "
                 f"threads: {figures[3]}")
        if unheard:
            self.failures.append(f"load: line {line['number']}: {unheard} of {3 * count} tones not heard "
                                 f"(see {line['name']}-*)")
        return line["number"], count, figures[0], capture, mix, unheard

    def scan_tones(self, path, tones):
        """tone_gaps.file_gaps of a recording; {} (and a failure noted) when it cannot be read."""
        try:
            return tone_gaps.file_gaps(path, tones)
        except ValueError as error:
            self.failures.append(f"load: {error}")
            return {}

    # ---- the run ---------------------------------------------------------------------------------------

    def run(self):
        parts = [self.args.only] if self.args.only else list(PARTS) + ([SOAK] if self.args.soak else [])
        steps = {"join": self.bench_join, "m2e": self.bench_mouth_to_ear, "cpu": self.bench_cpu,
                 SOAK: self.bench_soak, LOAD: self.bench_load}
        print(f"line benchmarks; files in {self.work}", file=sys.stderr, flush=True)
        try:
            self.peers.start_front()
            self.peers.start_dispatch()
            self.peers.start_line_config(LINE_SETTINGS)
            for part in parts:
                try:
                    steps[part]()
                except PeerError as error:
                    self.failures.append(str(error))
        finally:
            self.peers.stop()
        self.report()
        return 0 if not self.failures else 1

    def report(self):
        print("line benchmarks (tandrel32 on the in-house SDK, real Janus in a private namespace, one run)")
        join = self.results.get("join")
        if join and join[0] is not None and join[1] is not None:
            ratio = join[0] / join[1]
            print(f"join            tandrel32 {join[0]:.0f} ms / tools/guest {join[1]:.0f} ms "
                  f"(medians of {join[2]} and {join[3]}) = {ratio:.2f}  goal <= 1.2  {verdict(ratio <= 1.2)}")
        self.report_mouth_to_ear()
        cpu = self.results.get("cpu")
        if cpu:
            self.report_cpu(cpu, self.results.get("mix"), self.results.get("encode"))
        soak = self.results.get("soak")
        if soak:
            growth = (soak[1] - soak[0]) / soak[0] * 100 if soak[0] else float("inf")
            print(f"memory growth   minute 10 {soak[1]:.1f} MiB / minute 1 {soak[0]:.1f} MiB = "
                  f"{soak[1] / soak[0] if soak[0] else float('inf'):.3f} ({growth:+.1f} %)  goal < 5 %  "
                  f"{verdict(growth < 5)}")
        elif not self.args.only:
            print("memory growth   minute 1 to 10: not run (--soak)")
        load = self.results.get("load")
        if load:
            self.report_load(load)
        for failure in self.failures:
            print(f"not measured: {failure}")

    def report_mouth_to_ear(self):
        m2e = measured(self.results.get("m2e"))
        browser = measured(self.results.get("m2e_browser"))
        if m2e:
            ratio = m2e[0] / m2e[1]
            met = m2e[0] < 70 and ratio <= 1.0
            print(f"mouth to ear    host->guest {m2e[0]:.1f} ms / guest->guest {m2e[1]:.1f} ms "
                  f"(medians of {m2e[2]} and {m2e[3]}) = {ratio:.2f}  goal < 70 ms and <= 1.0  {verdict(met)}")
        if browser:
            ratio = browser[0] / browser[1]
            print(f"  browser ear   host->browser {browser[0]:.1f} ms / guest->browser {browser[1]:.1f} ms "
                  f"(medians of {browser[2]} and {browser[3]}) = {ratio:.2f}  goal <= 1.0  {verdict(ratio <= 1.0)}")
        wire = measured(self.results.get("m2e_wire"))
        if not m2e or not wire:
            return
        host_fill, guest_fill = HOST_PACKET_FILL_MS, 0.0
        print("  stages (medians)              host->guest  guest->guest")
        print(f"  packet filling                 {host_fill:6.1f} ms     {guest_fill:6.1f} ms   (the host's "
              f"first 10 ms tick waits for the second; the guest hands over whole 20 ms frames)")
        print(f"  packet complete to wire        {wire[0]:6.1f} ms     {wire[1]:6.1f} ms   (processing, "
              f"encoder, pacer, SRTP; medians of {wire[2]} and {wire[3]} packets)")
        print(f"  wire to ear                    {m2e[0] - wire[0] - host_fill:6.1f} ms     "
              f"{m2e[1] - wire[1] - guest_fill:6.1f} ms   (Janus, the listener's jitter buffer, Opus's "
              f"look-ahead)")
        if browser:
            print(f"  wire to browser ear            {browser[0] - wire[0] - host_fill:6.1f} ms     "
                  f"{browser[1] - wire[1] - guest_fill:6.1f} ms   (Janus, Chromium's jitter buffer, "
                  f"its WebAudio output)")

    def report_cpu(self, series, mix, encode):
        devices = [d for d in ("file", "pulse") if d in series]
        labels = ["this"] + (["baseline"] if self.args.baseline else [])
        browser = "chromium" in series.get("pulse", {})
        print(f"cpu and memory  tandrel32, percent of one core and mean resident MiB over {self.args.seconds:.0f} s "
              f"each; file: test file device, AEC and NS off; pulse: PulseAudio device, AEC and NS on"
              + (f"; baseline: {self.args.baseline}, run beside this build at the same time" if len(labels) > 1
                 else "")
              + ("; chromium: headless Chromium on the guest page doing the host's job on the same PulseAudio "
                 "devices at the same time (memory: proportional set size of its processes; it includes the "
                 "driver's ten page reads a second)" if browser else ""))
        columns = [(d, label) for d in devices for label in labels] + ([("pulse", "chromium")] if browser else [])
        ratios = [(label, f"pulse / {label}") for label in ("baseline", "chromium")
                  if "pulse" in devices and label in series["pulse"]]
        print("  guests " + "".join(f"{d + ('' if label == 'this' else ' ' + label):>22}" for d, label in columns)
              + "".join(f"{title:>19}" for _, title in ratios) + "  goal (pulse)")
        for count in self.args.guests:
            cells = ""
            for d, label in columns:
                figures = series[d][label].get(count)
                cells += f"{figures[0]:9.1f} % {figures[1]:7.1f} MiB" if figures else f"{'-':>22}"
            pulse = series.get("pulse", {})
            mine = pulse.get("this", {}).get(count)
            for label, _ in ratios:
                other = pulse[label].get(count)
                cells += f"{mine[0] / other[0]:19.2f}" if mine and other else f"{'-':>19}"
            target = CPU_GOALS.get(count)
            if mine and target:
                cells += f"  < {target:g} %  {verdict(mine[0] < target)}"
            print(f"  {count:>6} {cells}")
        spans = sorted(span for span in {(1, 8), (self.args.guests[0], self.args.guests[-1])} if span[0] < span[1])
        for first, last in spans:
            slopes = [slope(series[d][label], first, last) for d, label in columns]
            cells = "".join(f"{v:9.2f} % {'':11}" if v is not None else f"{'-':>22}" for v in slopes)
            mine = slope(series["pulse"]["this"], first, last) if "pulse" in devices else None
            judged = f"  <= {SLOPE_GOAL} %  {verdict(mine <= SLOPE_GOAL)}" if mine is not None else ""
            print(f"  per added guest, {first} to {last} guests:\n         {cells}{judged}")
        for d, label in columns:
            for count in (self.args.guests[0], 8):
                figures = series[d][label].get(count)
                if figures:
                    print(f"  busiest threads, {d} {label}, {guests_text(count)}: {figures[3]}")
        if mix:
            three, every = mix
            print(f"  mix of 8 guests per 10 ms: every stream {every / 1000:.1f} us / three loudest (WebRTC's default) "
                  f"{three / 1000:.1f} us = {every / three:.2f}; every stream adds {(every - three) / 1e5:.3f} % of "
                  f"one core")
        if encode:
            free, pinned = encode
            print(f"  Opus encode per 20 ms packet: loss pinned at 50 % (the engine's format) {pinned / 1000:.0f} us / "
                  f"loss from the receiver's reports {free / 1000:.0f} us = {pinned / free:.2f}; the pinned rate "
                  f"costs {(pinned - free) / 2e5:.2f} % of one core more")

    def report_load(self, lines):
        print(f"load            {LOAD_LINES} lines of {LOAD_LINE_GUESTS} guests and one of {BIG_LINE_GUESTS}, all at "
              f"once, each tandrel32 launched by a studio of its own (file device, AEC and NS off); percent of one "
              f"core over the same {self.args.seconds:.0f} s; gaps: 10 ms windows where a tone falls under a quarter "
              f"of its median, from a second after it starts to a second before it ends; capture: the host's "
              f"microphone and music tones in every guest's recording of the host; mix: every guest's tone in the "
              f"host's playout")
        if self.args.drill_gap:
            print(f"  drill: tandrel32 of line 1 and a guest of line 2 stopped for {DRILL_SECONDS * 1000:.0f} ms "
                  f"in the middle of the window")
        print("  line guests       cpu  goal (pulse)              capture: gaps lost longest   mix: gaps lost longest  "
              "goal")
        for number, count, cpu, capture, mix, unheard in lines:
            goal = (f"< {CPU_GOALS[8]:g} % (8 guests) {verdict(cpu < CPU_GOALS[8])}" if count <= 8
                    else "-, goals up to 8 guests")
            clean = capture.gaps == 0 and mix.gaps == 0 and not unheard
            print(f"  {number:>4} {count:>6} {cpu:7.1f} %  {goal:<24} {capture.gaps:8d} {capture.lost:4d} "
                  f"{capture.longest * 10:4d} ms {mix.gaps:13d} {mix.lost:4d} {mix.longest * 10:4d} ms  gaps: 0  "
                  f"{verdict(clean)}" + (f" ({unheard} tones not heard)" if unheard else ""))
        small = [cpu for _, count, cpu, _, _, _ in lines if count == LOAD_LINE_GUESTS]
        if small:
            mean = statistics.mean(small)
            print(f"  mean of the {len(small)} lines of {LOAD_LINE_GUESTS} guests {mean:.1f} %  "
                  f"< {CPU_GOALS[8]:g} % (8 guests) {verdict(mean < CPU_GOALS[8])}; "
                  f"goals (pulse): 1 guest < {CPU_GOALS[1]:g} %, 8 guests < {CPU_GOALS[8]:g} %")


def slope(series, first, last):
    """Percent of one core per added guest, least squares over the guest counts from `first` to `last`."""
    points = [(n, series[n][0]) for n in sorted(series) if first <= n <= last]
    if len(points) < 2:
        return None
    mean_n = statistics.mean(n for n, _ in points)
    mean_c = statistics.mean(c for _, c in points)
    return (sum((n - mean_n) * (c - mean_c) for n, c in points) /
            sum((n - mean_n) ** 2 for n, _ in points))


def recorded_onsets(recording):
    """Wall times of the click onsets in a listening guest's recording, placed by its first sample."""
    if recording is None:
        return []
    first = recording["first_sample_time"]
    onsets = click_timing.heard_onsets(recording["file"], CLICK_PERIOD)
    return [first + onset / click_timing.RATE for onset in onsets]


def latencies(heard_times, sent_times):
    """Milliseconds from each click's sending to its onset heard, in order; onsets that follow no click
    by less than half a period are left out."""
    found = []
    for heard in heard_times:
        before = [t for t in sent_times if t <= heard < t + CLICK_PERIOD / 2]
        if before:
            found.append((heard - max(before)) * 1000)
    return found


def host_send_delays(packets, onsets, read_time):
    """Milliseconds from the capture tick that completed each Opus packet of the host to the packet on the
    wire. The first click followed by a loud packet ties the RTP clock to the microphone file up to a few
    10 ms frames: the click starts the loud packet's first or second frame, or (Opus's look-ahead and its
    bit reservoir can hold the bytes back) the frame before it. Of those readings the bench keeps the one
    where no packet leaves before its last frame was read and the least time passes: the send side is
    thus measured below 10 ms only, which a longer delay would show as a gap in the wire-to-ear stage."""
    tick = click_timing.TICK_BYTES // 2
    pair = first_click_packet(packets, [(s, read_time(s)) for s in onsets])
    if pair is None:
        return []
    onset, stamp = pair
    for frames_after in CLICK_FRAME_PLACES:
        first_frame = onset // tick + frames_after
        delays = []
        for when, other, _, _ in packets:
            last_frame = first_frame + ((other - stamp) % RTP_WRAP) // tick + 1
            read = read_time(last_frame * tick)
            if read is not None:
                delays.append((when - read) * 1000)
        if delays and median(delays) >= -CLOCK_SLACK_MS:
            return delays
    return []


def guest_send_delays(packets, onsets, first_frame_time):
    """Milliseconds from the moment the guest's source handed out each 20 ms frame to its packet on the wire;
    a click starts a frame, and the first click followed by a loud packet ties the RTP clock to the file."""
    frame = click_timing.RATE // 50
    pair = first_click_packet(packets, [(s, first_frame_time + (s // frame) * 0.02) for s in onsets])
    if pair is None:
        return []
    onset, stamp = pair
    return [(when - first_frame_time - (onset // frame + ((other - stamp) % RTP_WRAP) / frame) * 0.02) * 1000
            for when, other, _, _ in packets]


def first_click_packet(packets, clicks):
    """(onset sample, RTP time stamp) of the first click, given as (onset sample, send time), that a loud
    packet follows on the wire within a tenth of a second."""
    for onset, sent in clicks:
        if sent is None:
            continue
        for when, stamp, _, starts_loud in packets:
            if starts_loud and sent <= when < sent + 0.1:
                return onset, stamp
    return None


def deciles(values):
    return statistics.quantiles(values, n=10) if len(values) >= 2 else values


def guests_text(count):
    return f"{count} guest{'' if count == 1 else 's'}"


def guest_counts(text):
    counts = [int(n) for n in text.split(",")]
    if not counts or counts != sorted(set(counts)) or counts[0] < 1:
        raise argparse.ArgumentTypeError("ascending guest counts, each at least 1")
    return tuple(counts)


def measured(figures):
    """The figures (two medians, then counts) when both medians were measured, else None."""
    return figures if figures and figures[0] is not None and figures[1] is not None else None


def verdict(met):
    return "met" if met else "MISSED"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="the build folder")
    parser.add_argument("--joins", type=int, default=10, help="joins of each kind (at least 10)")
    parser.add_argument("--clicks", type=int, default=20, help="clicks of each path (at least 20)")
    parser.add_argument("--seconds", type=float, default=60.0, help="length of each CPU window")
    parser.add_argument("--guests", type=guest_counts, default=GUEST_COUNTS,
                        help="guest counts of the CPU table, ascending (default 1,2,4,8,16)")
    parser.add_argument("--devices", type=lambda text: text.split(","), default=["file", "pulse"],
                        help="audio devices of the CPU table: file, pulse or both (default file,pulse)")
    parser.add_argument("--baseline", help="another build folder whose tandrel32 runs beside this one in the CPU "
                        "table, at the same time in a room of its own")
    parser.add_argument("--profile", action="store_true",
                        help="record each CPU window of tandrel32 with perf into the work folder")
    parser.add_argument("--no-chromium", dest="chromium", action="store_false",
                        help="leave out the Chromium page beside tandrel32 on the PulseAudio device")
    parser.add_argument("--soak", action="store_true", help="also the 10-minute memory growth")
    parser.add_argument("--drill-gap", action="store_true",
                        help=f"in the load part, stop the first line's tandrel32 and a guest of the second line for "
                        f"{DRILL_SECONDS * 1000:.0f} ms (the gap checks must find it)")
    parser.add_argument("--only", choices=PARTS + (SOAK,), help="run one part only")
    args = parser.parse_args()
    if args.joins < 10 or args.clicks < 20:
        parser.error("at least 10 joins and 20 clicks")
    helper = os.path.join(args.build, "bin", "tandrel32")
    if not os.access(helper, os.X_OK):
        sys.exit(f"line_bench: {helper} is not built (./dev build)")
    if not in_namespace():
        argv = [PYTHON, os.path.abspath(__file__), "--build", os.path.abspath(args.build), "--joins",
                str(args.joins), "--clicks", str(args.clicks), "--seconds", str(args.seconds)]
        argv += ["--guests", ",".join(map(str, args.guests)), "--devices", ",".join(args.devices)]
        argv += ["--profile"] if args.profile else []
        argv += ["--baseline", os.path.abspath(args.baseline)] if args.baseline else []
        argv += ["--soak"] if args.soak else []
        argv += ["--drill-gap"] if args.drill_gap else []
        argv += [] if args.chromium else ["--no-chromium"]
        argv += ["--only", args.only] if args.only else []
        limit = (900 + (SOAK_SECONDS + 120 if args.soak or args.only == SOAK else 0)
                 + (LOAD_LIMIT + args.seconds if args.only in (None, LOAD) else 0)
                 + 2 * len(args.guests) * (args.seconds + SETTLE_SECONDS + GUEST_LIMIT))
        sys.exit(run_in_namespace(argv, limit))
    sys.exit(LineBench(args).run())


if __name__ == "__main__":
    main()
