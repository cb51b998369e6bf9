#!/usr/bin/python3
"""Benchmarks of the whole line: tandrel32 on the in-house SDK through a real Janus, against tools/guest
(aiortc) in the same room, each figure measured in one run and printed as a ratio.

- join: the studio's "JOIN_CHANNEL" to its result, against a guest's start to Janus's "webrtcup" for
  it (tools/guest "started" to "published"), one join at a time, alternating; medians (goal ≤ 1.2);
- mouth to ear: a click read from the host's microphone file (the SDK's file audio) to its onset in a
  listening guest's recording, against a click sent by another guest to the same listener through the
  same Janus; medians (goal: under 70 ms and not above the guest-to-guest figure);
- CPU (percent of one core) and resident memory of tandrel32 with 1 and with 8 guests on the line,
  over 60 s each (goal with 8: under 10 %); with --soak, the growth of resident memory between minute 1
  and minute 10 of a line with 8 guests (goal: under 5 %).

Runs itself inside a private network namespace (tools/netns/run_in_netns.py). Usage:
  bench/line/line_bench.py [--build DIR] [--joins N] [--clicks N] [--seconds S] [--soak] [--only PART]
(PART: join, m2e, cpu or soak.)
Exit status 0 when every figure could be measured (whether or not it meets its goal), 1 otherwise.
"""

import argparse
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "demo"))

import click_timing  # noqa: E402
from line_peers import PYTHON, LinePeers, PeerError, in_namespace, run_in_namespace  # noqa: E402
from studio_driver import StudioDriver  # noqa: E402

HOST_UID = "1001"
JOIN_LIMIT = 30.0
GUEST_LIMIT = 60.0
RESULT_LIMIT = 10.0
CLICK_PERIOD = 1.0
HOST_CLICK_HZ = 1000
GUEST_CLICK_HZ = 2000
MIC_SECONDS = 120
SETTLE_SECONDS = 5.0
SOAK_SECONDS = 600.0
LOAD_GUESTS = 8
LINE_SETTINGS = {"appId": "bench-app", "bitRate": 64000, "sampleRate": 48000, "channel": 1, "volIndicateType": 0}
PARTS = ("join", "m2e", "cpu")
SOAK = "soak"


def median(values):
    return statistics.median(values) if values else None


class ProcessMeter:
    """CPU time and resident memory of one process, from /proc."""

    def __init__(self, pid):
        self.pid = pid
        self.ticks = os.sysconf("SC_CLK_TCK")

    def cpu_seconds(self):
        with open(f"/proc/{self.pid}/stat", encoding="ascii") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / self.ticks

    def rss_mib(self):
        with open(f"/proc/{self.pid}/status", encoding="ascii") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
        return 0.0

    def thread_seconds(self):
        """CPU seconds of each thread by name (threads of one name added up)."""
        by_name = {}
        for task in os.listdir(f"/proc/{self.pid}/task"):
            try:
                with open(f"/proc/{self.pid}/task/{task}/stat", encoding="ascii", errors="replace") as f:
                    text = f.read()
            except OSError:
                continue
            name = text[text.index("(") + 1:text.rindex(")")]
            fields = text.rsplit(")", 1)[1].split()
            by_name[name] = by_name.get(name, 0.0) + (int(fields[11]) + int(fields[12])) / self.ticks
        return by_name

    def measure(self, seconds):
        """(percent of one core, mean RSS MiB, last RSS MiB, the busiest threads as "name percent") over
        `seconds`."""
        start_cpu, start_threads, start = self.cpu_seconds(), self.thread_seconds(), time.monotonic()
        samples = []
        while time.monotonic() - start < seconds:
            samples.append(self.rss_mib())
            time.sleep(1.0)
        used = self.cpu_seconds() - start_cpu
        elapsed = time.monotonic() - start
        threads = self.thread_seconds()
        busy = sorted(((threads[n] - start_threads.get(n, 0.0)) / elapsed * 100, n) for n in threads)[::-1][:5]
        return (100.0 * used / elapsed, statistics.mean(samples), samples[-1],
                ", ".join(f"{name} {percent:.1f} %" for percent, name in busy))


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

    def start_studio(self, name, mic):
        env = self.peers.host_environment(mic, self.path(f"{name}-played.wav"), "tone:1000", "Music")
        studio = StudioDriver(self.work, self.helper, env, name=name)
        connected = studio.wait_connected()
        if connected is None or connected.get("event") != "connected":
            studio.stop()
            raise PeerError(f"{name}: tandrel32 did not connect; see {studio.transcript_path}")
        studio.send("SEND_CONTEXT_PARAMETER", **self.peers.context(f"bench-{name}"))
        # Clicks pass unaltered without echo cancellation and noise suppression (neither adds delay).
        studio.send("ENABLE_AEC", enable_aec=False)
        studio.send("ENABLE_DENOISE", enable_aec=False)
        studio.send("SET_DEVICE_ID", type=3, device_id="music", device_name="Music (virtual audio cable)")
        return studio

    @staticmethod
    def join(studio, room):
        """Milliseconds from the studio's JOIN_CHANNEL to a successful result, or None."""
        mark = studio.mark()
        studio.send("JOIN_CHANNEL", token="bench", channel_id=room, user_name="host", user_id=HOST_UID,
                    is_use_vac=True)
        sent = studio.wait_sent("JOIN_CHANNEL", RESULT_LIMIT, mark)
        result = studio.wait_received("JOIN_CHANNEL", JOIN_LIMIT, mark)
        if sent is None or result is None or not result["message"]["parameters"].get("success"):
            return None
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
        listener = self.peers.start_guest("m2e-listener", room, tone=0)
        if listener.wait_event("published", GUEST_LIMIT) is None:
            raise PeerError(listener.describe_failure("the listening guest did not join"))
        clicker = self.peers.start_guest("m2e-clicker", room, wav=guest_wav, subscribe=False)
        sending = clicker.wait_event("sending", GUEST_LIMIT)
        joined = clicker.find("joined")
        studio = self.start_studio("m2e-studio", mic)
        clock = click_timing.FileReadClock(studio.helper_pid, mic)
        try:
            if self.join(studio, room) is None:
                raise PeerError("mouth to ear: the studio's join failed")
            time.sleep(line_seconds)
            self.leave(studio)
        finally:
            studio.stop()
            clock.stop()
            self.guest_gone(clicker)
            self.guest_gone(listener)
        if clock.error:
            raise PeerError(f"mouth to ear: {clock.error}")
        recordings = {str(e["id"]): e for e in listener.events if e.get("event") == "recording"}
        host = self.latencies(recordings.get(HOST_UID), host_onsets, clock.read_time)
        guest = []
        if sending and joined:
            first = sending["first_frame_time"]
            frame = click_timing.RATE // 50
            guest = self.latencies(recordings.get(str(joined["id"])), guest_onsets,
                                   lambda s: first + (s // frame) * 0.02)
        host, guest = host[:count], guest[:count]
        self.log(f"mouth to ear: host to guest {[round(x) for x in host]} ms")
        self.log(f"mouth to ear: guest to guest {[round(x) for x in guest]} ms")
        if len(host) < count or len(guest) < count:
            self.failures.append(f"mouth to ear: {len(host)} host and {len(guest)} guest clicks of {count} heard")
        self.results["m2e"] = (median(host), median(guest), len(host), len(guest))

    @staticmethod
    def latencies(recording, sent_onsets, sent_time):
        """Milliseconds from each click's sending to its onset in the recording, in order."""
        if recording is None:
            return []
        first = recording["first_sample_time"]
        sent = [t for t in (sent_time(s) for s in sent_onsets) if t is not None]
        found = []
        for onset in click_timing.heard_onsets(recording["file"], CLICK_PERIOD):
            heard = first + onset / click_timing.RATE
            before = [t for t in sent if t <= heard < t + CLICK_PERIOD / 2]
            if before:
                found.append((heard - max(before)) * 1000)
        return found

    # ---- CPU and memory --------------------------------------------------------------------------------

    def load_line(self, name, room):
        self.peers.create_room(room, LOAD_GUESTS + 4)
        mic = self.path(f"{name}-mic.wav")
        click_timing.write_clicks(mic, HOST_CLICK_HZ, 0.5, CLICK_PERIOD, 60, 60)
        studio = self.start_studio(name, mic)
        if self.join(studio, room) is None:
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

    def bench_cpu(self):
        room = "5303"
        studio = self.load_line("load-studio", room)
        meter = ProcessMeter(studio.helper_pid)
        guests = []
        try:
            guests += self.add_guests(studio, "load", room, 0, 1)
            time.sleep(SETTLE_SECONDS)
            one = meter.measure(self.args.seconds)
            self.log(f"cpu: 1 guest {one[0]:.1f} % of one core, RSS {one[1]:.1f} MiB; busiest threads: {one[3]}")
            guests += self.add_guests(studio, "load", room, 1, LOAD_GUESTS - 1)
            time.sleep(SETTLE_SECONDS)
            eight = meter.measure(self.args.seconds)
            self.log(f"cpu: {LOAD_GUESTS} guests {eight[0]:.1f} % of one core, RSS {eight[1]:.1f} MiB; "
                     f"busiest threads: {eight[3]}")
            self.leave(studio)
        finally:
            studio.stop()
            for guest in guests:
                guest.stop()
        self.results["cpu"] = (one, eight)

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

    # ---- the run ---------------------------------------------------------------------------------------

    def run(self):
        parts = [self.args.only] if self.args.only else list(PARTS) + ([SOAK] if self.args.soak else [])
        steps = {"join": self.bench_join, "m2e": self.bench_mouth_to_ear, "cpu": self.bench_cpu,
                 SOAK: self.bench_soak}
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
        m2e = self.results.get("m2e")
        if m2e and m2e[0] is not None and m2e[1] is not None:
            ratio = m2e[0] / m2e[1]
            met = m2e[0] < 70 and ratio <= 1.0
            print(f"mouth to ear    host->guest {m2e[0]:.1f} ms / guest->guest {m2e[1]:.1f} ms "
                  f"(medians of {m2e[2]} and {m2e[3]}) = {ratio:.2f}  goal < 70 ms and <= 1.0  {verdict(met)}")
        cpu = self.results.get("cpu")
        if cpu:
            one, eight = cpu
            print(f"cpu             1 guest {one[0]:.1f} % / {LOAD_GUESTS} guests {eight[0]:.1f} % of one core "
                  f"over {self.args.seconds:.0f} s = {eight[0] / one[0] if one[0] else float('inf'):.2f}  "
                  f"goal {LOAD_GUESTS} guests < 10 %  {verdict(eight[0] < 10)}")
            print(f"memory          1 guest {one[1]:.1f} MiB / {LOAD_GUESTS} guests {eight[1]:.1f} MiB resident "
                  f"(means) = {eight[1] / one[1] if one[1] else float('inf'):.2f}")
        soak = self.results.get("soak")
        if soak:
            growth = (soak[1] - soak[0]) / soak[0] * 100 if soak[0] else float("inf")
            print(f"memory growth   minute 10 {soak[1]:.1f} MiB / minute 1 {soak[0]:.1f} MiB = "
                  f"{soak[1] / soak[0] if soak[0] else float('inf'):.3f} ({growth:+.1f} %)  goal < 5 %  "
                  f"{verdict(growth < 5)}")
        elif not self.args.only:
            print("memory growth   minute 1 to 10: not run (--soak)")
        for failure in self.failures:
            print(f"not measured: {failure}")


def verdict(met):
    return "met" if met else "MISSED"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="the build folder")
    parser.add_argument("--joins", type=int, default=10, help="joins of each kind (at least 10)")
    parser.add_argument("--clicks", type=int, default=20, help="clicks of each path (at least 20)")
    parser.add_argument("--seconds", type=float, default=60.0, help="length of each CPU window")
    parser.add_argument("--soak", action="store_true", help="also the 10-minute memory growth")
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
        argv += ["--soak"] if args.soak else []
        argv += ["--only", args.only] if args.only else []
        limit = 600 + (SOAK_SECONDS + 120 if args.soak or args.only == SOAK else 0) + 3 * args.seconds
        sys.exit(run_in_namespace(argv, limit))
    sys.exit(LineBench(args).run())


if __name__ == "__main__":
    main()
