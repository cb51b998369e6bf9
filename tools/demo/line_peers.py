"""The peers of a live line, for the demo and the line benchmarks: the gateway front with its own Janus,
the dispatch and line-configuration services, and guests; plus the step that puts a program inside the
private network namespace they need (Janus never uses loopback for media).

Every peer is a child process whose stdout lines are gathered by one reader thread each; every wait has
a deadline, and `LinePeers.stop` ends what was started in reverse order, each step bounded. Importable
from tools/demo (add that folder to sys.path).
"""

import json
import os
import signal
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PYTHON = "/usr/bin/python3"
START_LIMIT = 30.0
STOP_LIMIT = 10.0
NETNS_GRACE = 15.0


def tool(*parts):
    return os.path.join(ROOT, "tools", *parts)


class PeerError(RuntimeError):
    pass


class Peer:
    """One child process: its stdout lines (JSON ones parsed), its stdin for commands."""

    def __init__(self, name, argv, work, env=None, listener=None, stop_signal=None):
        self.name = name
        self._stop_signal = stop_signal
        self.lines = []
        self.events = []
        self._listener = listener
        self._cond = threading.Condition()
        self.stderr_path = os.path.join(work, f"{name}.stderr")
        with open(self.stderr_path, "wb") as stderr:
            self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=stderr,
                                         env=env, text=True, bufsize=1)
        self._reader = threading.Thread(target=self._read, name=f"{name}-stdout", daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.proc.stdout:
            line = line.rstrip("\n")
            try:
                event = json.loads(line)
            except ValueError:
                event = None
            if not isinstance(event, dict):
                event = None
            with self._cond:
                self.lines.append(line)
                if event is not None:
                    self.events.append(event)
                self._cond.notify_all()
            if event is not None and self._listener is not None:
                self._listener(self, event)
        with self._cond:
            self._cond.notify_all()

    def _wait(self, find, timeout):
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                found = find()
                if found is not None:
                    return found
                remaining = deadline - time.monotonic()
                if remaining <= 0 or not self._reader.is_alive():
                    return None
                self._cond.wait(min(remaining, 0.2))

    def find(self, event, start=0, **fields):
        with self._cond:
            for e in self.events[start:]:
                if e.get("event") == event and all(e.get(k) == v for k, v in fields.items()):
                    return e
        return None

    def wait_event(self, event, timeout, start=0, **fields):
        """The first event of that name (and field values) from index `start` on, or None at the deadline."""
        return self._wait(lambda: self.find(event, start, **fields), timeout)

    def wait_count(self, event, count, timeout):
        """True once `count` events of that name have come, False at the deadline."""
        def enough():
            return True if sum(1 for e in self.events if e.get("event") == event) >= count else None
        return self._wait(enough, timeout) is not None

    def wait_line(self, prefix, timeout):
        return self._wait(lambda: next((l for l in self.lines if l.startswith(prefix)), None), timeout)

    def describe_failure(self, what):
        try:
            with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
                tail = f.read()[-2000:]
        except OSError:
            tail = ""
        with self._cond:
            said = "\n".join(self.lines[-5:])
        return f"{self.name}: {what} (exit {self.proc.poll()}); last output:\n{said}\nstderr:\n{tail}"

    def send(self, line):
        try:
            self.proc.stdin.write(line + "\n")
            self.proc.stdin.flush()
            return True
        except (BrokenPipeError, ValueError, OSError):
            return False

    def stop(self, timeout=STOP_LIMIT):
        """Closes stdin (the tools take it as leave or stop), or sends the stop signal of a tool that reads
        no stdin; then SIGTERM and SIGKILL, each after the timeout."""
        signum = self._stop_signal
        if self.proc.poll() is None:
            if signum is None:
                try:
                    self.proc.stdin.close()
                except OSError:
                    pass
            else:
                self.proc.send_signal(signum)
        for step in (None, signal.SIGTERM, signal.SIGKILL):
            if step is not None and self.proc.poll() is None:
                self.proc.send_signal(step)
            try:
                self.proc.wait(timeout)
                break
            except subprocess.TimeoutExpired:
                continue
        self._reader.join(2.0)
        return self.proc.poll()


class LinePeers:
    """Starts and stops the peers of one line inside the namespace (work: a folder for their files)."""

    def __init__(self, work, listener=None):
        self.work = work
        self.address = os.environ.get("TANDREL_NETNS_ADDR")
        self.iface = os.environ.get("TANDREL_NETNS_IFACE")
        if not self.address:
            raise PeerError("not inside the private network namespace (TANDREL_NETNS_ADDR is unset)")
        self._listener = listener
        self._peers = []
        self.front = None
        self.front_url = None
        self.page_url = None
        self.janus_log = None
        self.dispatch_url = None
        self.line_config_url = None
        os.makedirs(work, exist_ok=True)

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def _start(self, name, argv, env=None, stop_signal=None):
        peer = Peer(name, argv, self.work, env=env, listener=self._listener, stop_signal=stop_signal)
        self._peers.append(peer)
        return peer

    def start_front(self):
        """The gateway front with its own Janus; returns its ws:// URL."""
        self.front = self._start("front", [PYTHON, tool("gateway", "gateway.py"), "--start-janus",
                                           "--address", self.address, "--iface", self.iface,
                                           "--record", self.path("front.jsonl"),
                                           "--workdir", self.path("gateway")])
        ready = self.front.wait_event("ready", START_LIMIT)
        if ready is None:
            raise PeerError(self.front.describe_failure("the gateway front did not start"))
        self.front_url = ready["url"]
        self.page_url = ready["page"]
        self.janus_log = ready.get("janus_log")
        return self.front_url

    def start_dispatch(self):
        """The dispatch service naming the front (no TURN server); returns its URL."""
        port = int(self.front_url.rsplit(":", 1)[1])
        answers = self.path("dispatch.json")
        with open(answers, "w", encoding="utf-8") as f:
            json.dump({"responses": [{"json": {"signalServerIp": self.address, "signalServerPort": port,
                                               "stunServerIp": self.address, "stunServerPort": 3478}}]}, f)
        peer = self._start("dispatch", [PYTHON, tool("services", "dispatch_service.py"), "--port", "0",
                                        "--answers", answers, "--record", self.path("dispatch.txt"),
                                        "--lifetime", "86400"], stop_signal=signal.SIGTERM)
        line = peer.wait_line("PORTS ", START_LIMIT)
        if line is None:
            raise PeerError(peer.describe_failure("the dispatch service did not start"))
        self.dispatch_url = f"http://127.0.0.1:{line.split()[1]}"
        return self.dispatch_url

    def start_line_config(self, vendor_settings, vendor="qxrtc"):
        """The line-configuration service naming `vendor` with these settings; returns its URL."""
        config = self.path("line-config.json")
        with open(config, "w", encoding="utf-8") as f:
            json.dump({"code": 0, "msg": "ok", "data": {"manufacturer": vendor, vendor: vendor_settings}}, f)
        peer = self._start("line-config", [PYTHON, tool("services", "line_config_service.py"),
                                           "--config", config, "--port", "0",
                                           "--log", self.path("line-config.jsonl")],
                           stop_signal=signal.SIGTERM)
        line = peer.wait_line("", START_LIMIT)
        if line is None or not line.strip().isdigit():
            raise PeerError(peer.describe_failure("the line-configuration service did not start"))
        self.line_config_url = f"http://127.0.0.1:{line.strip()}/line-config"
        return self.line_config_url

    def start_guest(self, name, room, wav=None, tone=440.0, subscribe=True, extra=()):
        """A guest joining `room` (not waited for); it records what it hears into work/NAME/."""
        argv = [PYTHON, tool("guest", "guest.py"), "--url", self.front_url, "--room", str(room),
                "--display", name, "--record-dir", self.path(name)]
        argv += ["--wav", wav] if wav else ["--tone", str(tone)]
        if not subscribe:
            argv.append("--no-subscribe")
        argv += list(extra)
        return self._start(name, argv)

    def start_browser_guest(self, name, room, wav=None, tone=440.0, microphone=True, env=None, extra=()):
        """The front's guest page in headless chromium joining `room` (not waited for); the browser's
        microphone plays the WAV file or a tone, or with `microphone` false the browser has the sound
        server's devices (of `env`)."""
        argv = [PYTHON, tool("guest", "browser_guest.py"), "--page", self.page_url, "--room", str(room),
                "--display", name, "--workdir", self.path(name)]
        if not microphone:
            argv.append("--no-microphone")
        else:
            argv += ["--wav", wav] if wav else ["--tone", str(tone)]
        argv += list(extra)
        return self._start(name, argv, env=env)

    def create_room(self, room, publishers):
        """Creates `room` for that many publishers before anyone joins: the engine and the guests create
        rooms with Janus's default of three publishers."""
        sys.path.insert(0, tool("guest"))
        import asyncio

        import websockets
        from janus_client import JanusClient, JanusError

        async def create():
            client = JanusClient(self.front_url)
            await client.connect()
            try:
                handle = await client.attach()
                data, _ = await handle.message({"request": "create", "room": str(room), "publishers": publishers})
                if data.get("videoroom") != "created":
                    raise JanusError(f"room {room} not created: {data}")
            finally:
                await client.destroy()
                await client.close()

        try:
            asyncio.run(asyncio.wait_for(create(), START_LIMIT))
        except (OSError, asyncio.TimeoutError, JanusError, websockets.WebSocketException) as error:
            raise PeerError(f"room {room}: {error}") from error

    def context(self, host_uuid="demo-host"):
        """The studio's "SEND_CONTEXT_PARAMETER" values for this line."""
        return {"host": self.line_config_url, "json_key_of_rcode": "code", "json_key_of_data": "data",
                "json_key_of_message": "msg", "qx_uuid": host_uuid, "platform_name": "linux",
                "version": "1.0.0"}

    def host_environment(self, mic_wav, played_wav, music_source=None, music_name="Music", folder=None):
        """The environment of a studio and its tandrel32: file audio (or, with no WAV files given, the
        default PulseAudio microphone and speakers), the services, the music device; their data and
        settings under `folder` (default: the work folder)."""
        folder = folder or self.work
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(folder, "data"),
                   XDG_CONFIG_HOME=os.path.join(folder, "config"),
                   QXRTC_DISPATCH_URL=self.dispatch_url, QXRTC_DISPATCH_FALLBACK_URL=self.dispatch_url,
                   TANDREL_WAVEIN_BACKEND="file", NO_PROXY="127.0.0.1,localhost", no_proxy="127.0.0.1,localhost")
        if mic_wav is None:
            env["QXRTC_AUDIO"] = "pulse"
            for name in ("QXRTC_AUDIO_INPUT", "QXRTC_AUDIO_OUTPUT"):
                env.pop(name, None)
        else:
            env.update(QXRTC_AUDIO="file", QXRTC_AUDIO_INPUT=mic_wav, QXRTC_AUDIO_OUTPUT=played_wav)
        if music_source:
            env["TANDREL_WAVEIN_DEVICES"] = f"{music_name}={music_source}"
        for name in ("http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "QXRTC_TURN_PASSWORD"):
            env.pop(name, None)
        return env

    def stop(self):
        """Stops every peer, the last started first (guests leave before the gateway goes)."""
        while self._peers:
            self._peers.pop().stop()


def in_namespace():
    return bool(os.environ.get("TANDREL_NETNS_ADDR"))


def run_in_namespace(argv, timeout):
    """Runs argv inside a new private network namespace and returns its exit status.

    Ctrl-C from a terminal reaches the runner itself; SIGINT, SIGTERM and SIGHUP sent to this process are
    passed on too (the runner takes a repeated signal as the same request to stop).
    The terminal's settings are restored afterwards, in case the program inside changed them and was
    killed before it could put them back.
    """
    terminal = None
    if sys.stdin.isatty():
        import termios
        try:
            terminal = termios.tcgetattr(sys.stdin.fileno())
        except termios.error:
            terminal = None
    runner = subprocess.Popen([PYTHON, tool("netns", "run_in_netns.py"), "--timeout", str(timeout), "--"] + argv)

    def forward(signum, _frame):
        try:
            runner.send_signal(signum)
        except ProcessLookupError:
            pass

    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, forward)
    try:
        while True:
            try:
                code = runner.wait(timeout + 2 * NETNS_GRACE)
                break
            except subprocess.TimeoutExpired:
                runner.kill()
    finally:
        if terminal is not None:
            import termios
            termios.tcsetattr(sys.stdin.fileno(), termios.TCSADRAIN, terminal)
    return code
