#!/usr/bin/python3
"""Starts and stops a private Janus gateway (Debian's janus 1.1.2) for tests and demos.

The gateway gets a configuration folder of its own: only the WebSocket transport and the videoroom plugin
are loaded (through folders that link just those two modules), the videoroom has numeric room ids and no
preconfigured rooms, and ICE is held to one interface, because Janus never gathers loopback addresses.
`start` returns once the WebSocket port accepts connections; `stop` ends the process within a bound.
Both block; one thread at a time drives a runner (the front uses a worker thread of its loop).

As a program it prints {"event": "ready", "url": ..., "port": ...} on stdout and runs until stdin closes or
it gets SIGTERM/SIGINT.
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from local_ports import free_tcp_port, wait_for_tcp
from processes import stop_process

JANUS = "/usr/bin/janus"
MODULES = "/usr/lib/x86_64-linux-gnu/janus"
TRANSPORT = "libjanus_websockets.so"
PLUGIN = "libjanus_videoroom.so"

JANUS_CONFIG = """general: {{
    configs_folder = "{conf}"
    plugins_folder = "{conf}/plugins"
    transports_folder = "{conf}/transports"
    events_folder = "{conf}/events"
    loggers_folder = "{conf}/loggers"
    debug_level = {debug_level}
    session_timeout = 60
}}
certificates: {{
}}
media: {{
}}
nat: {{
    nice_debug = false
    ice_enforce_list = "{iface}"
    ignore_mdns = true
}}
plugins: {{
}}
transports: {{
}}
loggers: {{
}}
events: {{
    broadcast = false
}}
"""

WEBSOCKETS_CONFIG = """general: {{
    json = "compact"
    ws = true
    ws_port = {port}
    ws_ip = "{address}"
    wss = false
}}
admin: {{
    admin_ws = false
    admin_wss = false
}}
"""

VIDEOROOM_CONFIG = """general: {
    string_ids = false
}
"""


class JanusRunner:
    def __init__(self, address, iface, port=0, workdir=None, debug_level=4):
        self.address = address
        self.iface = iface
        self.port = port
        self.debug_level = debug_level
        self._own_workdir = workdir is None
        self.workdir = workdir or tempfile.mkdtemp(prefix="janus-")
        self.confdir = os.path.join(self.workdir, "conf")
        self.log_path = os.path.join(self.workdir, "janus.log")
        self._proc = None
        self._log = None

    @property
    def url(self):
        return f"ws://{self.address}:{self.port}"

    def running(self):
        return self._proc is not None and self._proc.poll() is None

    def start(self, timeout=15.0):
        """Starts Janus (again, on the same port once one was chosen); raises RuntimeError on failure."""
        if self.running():
            return
        deadline = time.monotonic() + timeout
        fixed_port = self.port != 0
        while True:
            if not fixed_port:
                self.port = free_tcp_port(self.address)
            self._write_config()
            self._log = open(self.log_path, "ab")
            self._proc = subprocess.Popen([JANUS, "-F", self.confdir, "-o"], stdin=subprocess.DEVNULL,
                                          stdout=self._log, stderr=subprocess.STDOUT)
            alive = lambda: self._proc.poll() is None and time.monotonic() < deadline
            if wait_for_tcp(self.address, self.port, alive) and self._proc.poll() is None:
                return
            self.stop()
            if fixed_port or time.monotonic() >= deadline:
                raise RuntimeError(f"janus did not start; see {self.log_path}:\n{self.log_tail()}")

    def stop(self, timeout=5.0):
        if self.running():
            self._proc.send_signal(signal.SIGCONT)  # a frozen Janus cannot see the SIGTERM
        stop_process(self._proc, timeout)
        self._proc = None
        if self._log is not None:
            self._log.close()
            self._log = None

    def kill(self):
        """Ends Janus at once (SIGKILL), as a crash would."""
        if self.running():
            self._proc.kill()
        self.stop()

    def freeze(self):
        """Stops Janus in its tracks (SIGSTOP): its sockets stay open and nothing answers, as with a
        hung gateway; thaw() lets it run on."""
        if self.running():
            self._proc.send_signal(signal.SIGSTOP)

    def thaw(self):
        if self.running():
            self._proc.send_signal(signal.SIGCONT)

    def close(self):
        self.stop()
        if self._own_workdir:
            shutil.rmtree(self.workdir, ignore_errors=True)

    def log_tail(self, lines=30):
        try:
            with open(self.log_path, "r", errors="replace") as log:
                return "".join(log.readlines()[-lines:])
        except OSError:
            return ""

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *_exc):
        self.close()

    def _write_config(self):
        for folder, module in (("plugins", PLUGIN), ("transports", TRANSPORT), ("events", None),
                               ("loggers", None)):
            path = os.path.join(self.confdir, folder)
            os.makedirs(path, exist_ok=True)
            link = module and os.path.join(path, module)
            if link and not os.path.lexists(link):
                os.symlink(os.path.join(MODULES, folder, module), link)
        files = {
            "janus.jcfg": JANUS_CONFIG.format(conf=self.confdir, iface=self.iface,
                                              debug_level=self.debug_level),
            "janus.transport.websockets.jcfg": WEBSOCKETS_CONFIG.format(port=self.port, address=self.address),
            "janus.plugin.videoroom.jcfg": VIDEOROOM_CONFIG,
        }
        for name, text in files.items():
            with open(os.path.join(self.confdir, name), "w") as out:
                out.write(text)


def main():
    parser = argparse.ArgumentParser(description="Run a private Janus gateway.")
    parser.add_argument("--address", default=os.environ.get("TANDREL_NETNS_ADDR", "127.0.0.1"))
    parser.add_argument("--iface", default=os.environ.get("TANDREL_NETNS_IFACE", "lo"))
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--workdir", default=None)
    args = parser.parse_args()

    runner = JanusRunner(args.address, args.iface, args.port, args.workdir)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        runner.start()
        print(json.dumps({"event": "ready", "url": runner.url, "port": runner.port,
                          "log": runner.log_path}), flush=True)
        sys.stdin.read()
    except KeyboardInterrupt:
        pass
    finally:
        runner.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
