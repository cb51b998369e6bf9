#!/usr/bin/python3
"""A live co-host line on the in-house SDK, shown as the studio's host would want to see it.

Inside a private network namespace (started through tools/netns/run_in_netns.py when needed) it starts
Janus behind the gateway front, the dispatch service, the line-configuration service naming "qxrtc", and
a guest who speaks (espeak-ng, or beeps without it). Then the stand-in studio launches tandrel32 and runs
the line for about 30 seconds: the host's microphone is a speech WAV (the SDK's file audio), the studio's
music is a melody on the file wave device, mixed in through the virtual cable; a guest joins from a
browser (the guest page in headless chromium); a second guest drops in and out; a co-host studio (its own
stand-in studio and tandrel32) joins for a while; the host mutes and unmutes the microphone; then the
host leaves. It prints who is on the line, a volume bar per participant and each result and event, then
where the recordings (what the guest heard, what the host played) and the logs are, and stops everything
it started.

--interactive: the person drives the line with keys instead: m mute or unmute the microphone, l leave,
j join again, q quit (on a terminal without Enter; elsewhere one key a line).
--devices: the host speaks and listens through this machine's default PulseAudio microphone and
speakers instead of files.
--open: the gateway and the guest page on this machine's own address (not loopback) instead of a private
namespace, and the page's URL printed, so a person can join from a browser here or on the local network.

Threads: the main thread runs the line and the keys; the studio's and the peers' reader threads feed the
view. SIGTERM or SIGINT (Ctrl-C, passed on by the namespace runner) ends the line early, with the same
clean-up.
"""

import argparse
import os
import select
import signal
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import demo_sounds  # noqa: E402
import this_machine  # noqa: E402
from line_peers import PYTHON, LinePeers, PeerError, in_namespace, run_in_namespace  # noqa: E402
from line_view import LineView  # noqa: E402
from studio_driver import StudioDriver  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ROOM = "5150"
HOST_UID = "1001"
COHOST_UID = "1002"
BROWSER_GUEST = "Cleo"
COHOST = "Dana"
ROOM_PUBLISHERS = 8
MUSIC_DEVICE = "Music"
MUSIC_HEARD = 4.0
SCRIPTED_LIMIT = 300
INTERACTIVE_LIMIT = 3600
JOIN_LIMIT = 30.0
RESULT_LIMIT = 10.0
GUEST_LIMIT = 30.0
LINE_SECONDS = 30.0
CHROMIUM = "/usr/bin/chromium"
LINE_SETTINGS = {"appId": "demo-app", "bitRate": 64000, "sampleRate": 48000, "channel": 1, "volIndicateType": 0}

# Seconds after the join result: what the scripted line does.
TIMELINE = (
    (3.0, "browser guest"),
    (6.0, "second guest"),
    (9.0, "co-host joins"),
    (11.0, "mute"),
    (15.0, "unmute"),
    (20.0, "second guest leaves"),
    (24.0, "co-host leaves"),
    (LINE_SECONDS, "leave"),
)


class Demo:
    def __init__(self, args):
        self.args = args
        self.helper = os.path.join(args.build, "bin", "tandrel32")
        self.work = tempfile.mkdtemp(prefix="tandrel-demo-")
        self.view = LineView(interactive=args.interactive)
        self.stopping = threading.Event()
        self.peers = LinePeers(self.work, listener=self.peer_event)
        self.studio = None
        self.cohost = None
        self.guests = {}
        self.host_feeds = []

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    # ---- set-up --------------------------------------------------------------------------------------

    def make_sounds(self):
        spoken = demo_sounds.speech(self.path("host-mic.wav"),
                                    "Good evening, and welcome back to the studio. We have guests on the line.",
                                    "en")
        if spoken:
            demo_sounds.speech(self.path("guest-ana.wav"),
                               "Hi, this is Ana, calling in. Thanks for having me on the show.", "en+f3")
            demo_sounds.speech(self.path("guest-ben.wav"), "Hello everyone, Ben here, just dropping by.", "en-us")
            demo_sounds.speech(self.path("guest-cleo.wav"), "Cleo here, on the line from my browser.", "en+f4")
            demo_sounds.speech(self.path("cohost-mic.wav"),
                               "This is Dana, joining from our other studio as your co-host.", "en+f2")
            self.view.note("voices: espeak-ng speech for the host and the guests")
        else:
            demo_sounds.beeps(self.path("host-mic.wav"), 660)
            demo_sounds.beeps(self.path("guest-ana.wav"), 440)
            demo_sounds.beeps(self.path("guest-ben.wav"), 550)
            demo_sounds.beeps(self.path("guest-cleo.wav"), 880)
            demo_sounds.beeps(self.path("cohost-mic.wav"), 520)
            self.view.note("voices: espeak-ng is missing, so beeps stand in for speech")
        demo_sounds.melody(self.path("music.wav"))

    def start_peers(self):
        self.view.note(f"gateway front and Janus at {self.peers.start_front()}")
        page = f"{self.peers.page_url}?room={ROOM}&display=guest"
        if self.args.open:
            print(f"\n  join the line from a browser: {page}\n  (a browser gives the microphone to plain "
                  f"http only when told the origin is safe, as chromium's\n  --unsafely-treat-insecure-origin-as-"
                  f"secure={self.peers.page_url.rstrip('/')} does)\n", flush=True)
        self.view.note(f"guest page at {page}")
        self.view.note(f"dispatch service at {self.peers.start_dispatch()}")
        self.view.note(f"line configuration (vendor \"qxrtc\") at {self.peers.start_line_config(LINE_SETTINGS)}")
        self.peers.create_room(ROOM, ROOM_PUBLISHERS)
        self.start_guest("Ana")

    def start_guest(self, name):
        guest = self.peers.start_guest(name, ROOM, wav=self.path(f"guest-{name.lower()}.wav"))
        self.guests[name] = guest
        return guest

    def start_browser_guest(self):
        if not os.access(CHROMIUM, os.X_OK):
            self.view.note(f"no browser guest: {CHROMIUM} is not installed (./dev setup installs it)")
            return
        name = BROWSER_GUEST
        self.guests[name] = self.peers.start_browser_guest(name, ROOM, wav=self.path(f"guest-{name.lower()}.wav"))
        self.view.note(f"guest {name} opens the guest page in headless chromium")

    def peer_event(self, peer, event):
        kind = event.get("event")
        if peer.name in self.guests:
            if kind == "joined":
                self.view.name(event.get("id"), peer.name)
                self.view.note(f"guest {peer.name} is in room {ROOM} as {event.get('id')}")
            elif kind == "recording" and str(event.get("id")) == HOST_UID:
                self.host_feeds.append((peer.name, event.get("file")))
            elif kind == "error":
                self.view.note(f"guest {peer.name}: {event.get('reason')}")
            elif kind == "loaded":
                self.view.note(f"guest {peer.name}'s browser (chromium {event.get('browser')}) shows the page")
            elif kind == "left":
                self.view.note(f"guest {peer.name} hung up")

    def start_studio(self):
        if self.args.devices:
            env = self.peers.host_environment(None, None, self.path("music.wav"), MUSIC_DEVICE)
        else:
            env = self.peers.host_environment(self.path("host-mic.wav"), self.path("host-played.wav"),
                                              self.path("music.wav"), MUSIC_DEVICE)
        self.studio = StudioDriver(self.work, self.helper, env, listener=self.view.studio_event)
        connected = self.studio.wait_connected()
        if connected is None or connected.get("event") != "connected":
            raise PeerError("tandrel32 did not connect to the studio; see " + self.studio.transcript_path)
        self.studio.send("SEND_CONTEXT_PARAMETER", **self.peers.context())
        self.studio.send("ENABLE_AEC", enable_aec=True)
        self.studio.send("ENABLE_DENOISE", enable_aec=True)
        self.studio.send("SET_DEVICE_ID", type=3, device_id="music",
                         device_name=f"{MUSIC_DEVICE} (virtual audio cable)")

    def start_cohost(self):
        """The other studio: its own stand-in studio and tandrel32, microphone and music, same room."""
        folder = self.path("cohost")
        os.makedirs(folder, exist_ok=True)
        env = self.peers.host_environment(self.path("cohost-mic.wav"), os.path.join(folder, "played.wav"),
                                          self.path("music.wav"), MUSIC_DEVICE, folder=folder)
        self.cohost = StudioDriver(folder, self.helper, env, listener=self.cohost_event, name="cohost")
        connected = self.cohost.wait_connected()
        if connected is None or connected.get("event") != "connected":
            self.view.note(f"the co-host's tandrel32 did not connect; see {self.cohost.transcript_path}")
            return
        self.view.name(COHOST_UID, f"co-host {COHOST}")
        self.cohost.send("SEND_CONTEXT_PARAMETER", **self.peers.context("demo-cohost"))
        self.cohost.send("SET_DEVICE_ID", type=3, device_id="music",
                         device_name=f"{MUSIC_DEVICE} (virtual audio cable)")
        self.cohost.send("JOIN_CHANNEL", token="demo-token", channel_id=ROOM, user_name="co-host",
                         user_id=COHOST_UID, is_use_vac=True)

    def cohost_event(self, event):
        message = event.get("message") if event.get("event") == "recv" else None
        if not isinstance(message, dict) or message.get("protocol_name") not in ("JOIN_CHANNEL", "LEAVE_CHANNEL"):
            return
        parameters = message.get("parameters", {})
        if "success" in parameters:
            outcome = "done" if parameters["success"] else "failed"
            self.view.note(f"co-host studio ({COHOST}): {message['protocol_name']} {outcome}")

    # ---- the line ------------------------------------------------------------------------------------

    def join(self):
        mark = self.studio.mark()
        self.studio.send("JOIN_CHANNEL", token="demo-token", channel_id=ROOM, user_name="host", user_id=HOST_UID,
                         is_use_vac=True)
        result = self.wait_result("JOIN_CHANNEL", JOIN_LIMIT, mark)
        return result is not None and result["message"]["parameters"].get("success")

    def leave(self):
        mark = self.studio.mark()
        self.studio.send("LEAVE_CHANNEL")
        return self.wait_result("LEAVE_CHANNEL", RESULT_LIMIT, mark) is not None

    def mute(self, muted):
        mark = self.studio.mark()
        self.studio.send("SET_AUDIO_DEVICE_MUTE", type=1, mute=muted)
        self.wait_result("SET_AUDIO_DEVICE_MUTE", RESULT_LIMIT, mark)

    def wait_result(self, name, timeout, mark):
        deadline = time.monotonic() + timeout
        while not self.stopping.is_set():
            found = self.studio.wait_received(name, min(0.2, max(0.0, deadline - time.monotonic())), mark)
            if found is not None:
                return found
            self.view.tick()
            if time.monotonic() >= deadline:
                self.view.note(f"no {name} result within {timeout:.0f} s")
                return None
        return None

    def pause(self, seconds):
        deadline = time.monotonic() + seconds
        while not self.stopping.is_set() and time.monotonic() < deadline:
            self.stopping.wait(min(0.1, max(0.0, deadline - time.monotonic())))
            self.view.tick()

    def scripted(self):
        if self.guests["Ana"].wait_event("published", GUEST_LIMIT) is None:
            self.view.note("guest Ana could not join the room; going on without her")
        if not self.join():
            return
        start = time.monotonic()
        for at, step in TIMELINE:
            self.pause(start + at - time.monotonic())
            if self.stopping.is_set():
                return
            if step == "browser guest":
                self.start_browser_guest()
            elif step == "second guest":
                self.start_guest("Ben")
            elif step == "co-host joins":
                self.start_cohost()
            elif step == "co-host leaves" and self.cohost is not None:
                self.cohost.send("LEAVE_CHANNEL")
            elif step == "second guest leaves":
                self.guests["Ben"].send("leave")
            elif step in ("mute", "unmute"):
                self.mute(step == "mute")
            elif step == "leave":
                self.leave()

    def interactive(self):
        keys = KeyReader()
        try:
            self.join()
            self.start_browser_guest()
            limit = time.monotonic() + INTERACTIVE_LIMIT
            while not self.stopping.is_set() and time.monotonic() < limit:
                key = keys.read(0.1)
                self.view.tick()
                if key == "m":
                    self.mute(not self.view.mic_muted)
                elif key == "l":
                    self.leave()
                elif key == "j":
                    self.join()
                elif key == "q" or key is None:
                    break
            if self.view.joined and not self.stopping.is_set():
                self.leave()
        finally:
            keys.close()

    # ---- the end -------------------------------------------------------------------------------------

    def finish(self):
        if self.cohost is not None:
            self.cohost.stop()
        if self.studio is not None:
            self.studio.stop()
        self.peers.stop()
        self.view.close()
        print()
        print("recordings:")
        for name, path in self.host_feeds:
            self.describe(f"what guest {name} heard from the host", path, music=True)
        if not self.args.devices:
            played = self.path("host-played.wav")
            demo_sounds.repair_wav_header(played)
            self.describe("what the host played (the guests)", played)
        if self.cohost is not None:
            played = self.path("cohost", "played.wav")
            demo_sounds.repair_wav_header(played)
            self.describe("what the co-host played (the host and the guests)", played)
        print("logs:")
        for label, path in self.log_files():
            print(f"  {label:<34} {path}")
        print(f"everything is under {self.work}")

    @staticmethod
    def describe(label, path, music=False):
        measured = demo_sounds.levels(path)
        print(f"  {label}:")
        print(f"      {path}")
        if measured is None:
            print("      (empty)")
            return
        seconds, peak, rms = measured
        text = f"      {seconds:.1f} s, peak {peak:.1f} dBFS, RMS {rms:.1f} dBFS"
        print(text)
        if music:
            prominence = demo_sounds.melody_prominence(path)
            if prominence is not None:
                heard = "mixed in" if prominence >= MUSIC_HEARD else "not heard"
                print(f"      the studio's music: {heard} (its notes {prominence:.1f}x above their neighbours)")

    def log_files(self):
        found = []
        logs = self.path("data", "quexon-studio", "logs")
        if os.path.isdir(logs):
            found += [("tandrel32", os.path.join(logs, n)) for n in sorted(os.listdir(logs))]
        sdk = self.path("data", "Quexon", "tandrel32", "qxrtc.log")
        if os.path.exists(sdk):
            found.append(("SDK (libqxrtc-audio-win)", sdk))
        if self.studio is not None:
            found.append(("studio transcript", self.studio.transcript_path))
            found.append(("studio events (JSON lines)", self.studio.events_path))
        if self.cohost is not None:
            found.append(("co-host studio transcript", self.cohost.transcript_path))
            found.append(("co-host data and logs", self.path("cohost", "data")))
        found.append(("gateway front messages", self.path("front.jsonl")))
        if self.peers.janus_log:
            found.append(("Janus", self.peers.janus_log))
        return found

    def run(self):
        for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(signum, self.stop_requested)
        code = 1
        try:
            self.view.note(f"demo files in {self.work}")
            self.make_sounds()
            self.start_peers()
            self.start_studio()
            if self.args.interactive:
                self.interactive()
            else:
                self.scripted()
            code = 0 if not self.stopping.is_set() else 130
        except PeerError as error:
            self.view.note(f"demo: {error}")
        finally:
            self.finish()
        return code

    def stop_requested(self, _signum, _frame):
        if not self.stopping.is_set():
            self.stopping.set()
            self.view.note("stopping (interrupted)")


class KeyReader:
    """Single keys from a terminal (cbreak mode, restored at close), or one key a line from a pipe."""

    def __init__(self):
        self.open = True
        self._fd = sys.stdin.fileno()
        self._saved = None
        if sys.stdin.isatty():
            import termios
            import tty
            try:
                self._saved = termios.tcgetattr(self._fd)
                tty.setcbreak(self._fd)
            except termios.error:
                self._saved = None

    def read(self, timeout):
        """A lower-case key, "" when nothing came in time, None at the end of input."""
        if not self.open:
            time.sleep(timeout)
            return ""
        ready, _, _ = select.select([self._fd], [], [], timeout)
        if not ready:
            return ""
        data = os.read(self._fd, 64 if self._saved is None else 1)
        if not data:
            self.open = False
            return None
        text = data.decode("utf-8", "replace").strip().lower()
        return text[:1]

    def close(self):
        if self._saved is not None:
            import termios
            termios.tcsetattr(self._fd, termios.TCSADRAIN, self._saved)
            self._saved = None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="the build folder")
    parser.add_argument("--interactive", action="store_true", help="drive the line with keys")
    parser.add_argument("--devices", action="store_true",
                        help="the host on this machine's default PulseAudio microphone and speakers")
    parser.add_argument("--open", action="store_true",
                        help="the gateway and the guest page on this machine's address, for browsers")
    args = parser.parse_args()
    helper = os.path.join(args.build, "bin", "tandrel32")
    if not os.access(helper, os.X_OK):
        sys.exit(f"demo: {helper} is not built (./dev build)")
    try:
        if args.devices and not in_namespace():
            microphone, speakers = this_machine.audio_devices()
            print(f"the host speaks into {microphone} and listens on {speakers}")
        if args.open and not in_namespace():
            iface, address = this_machine.open_address()
            os.environ.update(TANDREL_NETNS_IFACE=iface, TANDREL_NETNS_ADDR=address)
    except this_machine.MachineError as error:
        sys.exit(f"demo: {error}")
    if not in_namespace():
        argv = [PYTHON, os.path.abspath(__file__), "--build", os.path.abspath(args.build)]
        argv += [flag for flag, on in (("--interactive", args.interactive), ("--devices", args.devices)) if on]
        sys.exit(run_in_namespace(argv, INTERACTIVE_LIMIT if args.interactive else SCRIPTED_LIMIT))
    sys.exit(Demo(args).run())


if __name__ == "__main__":
    main()
