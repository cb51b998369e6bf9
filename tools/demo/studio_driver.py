"""Drives tools/studio/studio.py, which launches tandrel32, from a program: messages go to the studio's
prompt (its stdin) as JSON lines, and what the studio sees comes back from its --json-out event log,
which a reader thread follows. The studio's own printout goes to a transcript file.

Used by the demo and the line benchmarks; the caller's threads send and wait, the reader thread calls
the optional listener with every event (keep it short: it holds up the reading).
"""

import json
import os
import signal
import subprocess
import threading
import time

from line_peers import PYTHON, tool

POLL_SECONDS = 0.02
ACCEPT_LIMIT = 20.0
EXIT_WAIT = 6.0


class StudioDriver:
    def __init__(self, work, helper, env, listener=None, name="studio"):
        self.events_path = os.path.join(work, f"{name}-events.jsonl")
        self.transcript_path = os.path.join(work, f"{name}-transcript.txt")
        self.events = []
        self._listener = listener
        self._cond = threading.Condition()
        self._stopping = threading.Event()
        open(self.events_path, "w").close()
        with open(self.transcript_path, "wb") as transcript:
            self.proc = subprocess.Popen(
                [PYTHON, tool("studio", "studio.py"), "--launch", helper, "--create-log-folder",
                 "--hide-heartbeats", "--json-out", self.events_path, "--accept-timeout", str(ACCEPT_LIMIT),
                 "--exit-wait", str(EXIT_WAIT)],
                stdin=subprocess.PIPE, stdout=transcript, stderr=subprocess.STDOUT, env=env, text=True)
        self._reader = threading.Thread(target=self._follow, name=f"{name}-events", daemon=True)
        self._reader.start()

    def _follow(self):
        pending = ""
        with open(self.events_path, encoding="utf-8") as f:
            while True:
                # Checked before the read, so that whatever the studio wrote before it ended is still taken.
                finished = self.proc.poll() is not None or self._stopping.is_set()
                chunk = f.readline()
                if not chunk:
                    if finished:
                        break
                    time.sleep(POLL_SECONDS)
                    continue
                pending += chunk
                if pending.endswith("\n"):
                    self._take(pending)
                    pending = ""
        with self._cond:
            self._cond.notify_all()

    def _take(self, line):
        try:
            event = json.loads(line)
        except ValueError:
            return
        with self._cond:
            self.events.append(event)
            self._cond.notify_all()
        if self._listener is not None:
            self._listener(event)

    @property
    def helper_pid(self):
        launched = self.find(lambda e: e.get("event") == "launched")
        return launched["pid"] if launched else None

    def find(self, predicate, start=0):
        with self._cond:
            for event in self.events[start:]:
                if predicate(event):
                    return event
        return None

    def wait(self, predicate, timeout, start=0):
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for event in self.events[start:]:
                    if predicate(event):
                        return event
                remaining = deadline - time.monotonic()
                if remaining <= 0 or not self._reader.is_alive():
                    return None
                self._cond.wait(min(remaining, 0.2))

    def mark(self):
        """The index of the next event, for waits on what comes after this point."""
        with self._cond:
            return len(self.events)

    def wait_connected(self, timeout=ACCEPT_LIMIT + 5):
        return self.wait(lambda e: e.get("event") in ("connected", "done", "accept_timeout"), timeout)

    def wait_received(self, name, timeout, start=0, **parameters):
        """The first message named `name` from tandrel32 (with these parameter values) after `start`."""
        def matches(event):
            message = event.get("message") if event.get("event") == "recv" else None
            if not isinstance(message, dict) or message.get("protocol_name") != name:
                return False
            given = message.get("parameters", {})
            return all(given.get(k) == v for k, v in parameters.items())
        return self.wait(matches, timeout, start)

    def send(self, name, **parameters):
        """Sends one message through the studio; the studio's "send" event carries its time."""
        line = json.dumps({"protocol_name": name, "parameters": parameters})
        try:
            self.proc.stdin.write(line + "\n")
            self.proc.stdin.flush()
            return True
        except (BrokenPipeError, ValueError, OSError):
            return False

    def wait_sent(self, name, timeout, start=0):
        return self.wait(lambda e: e.get("event") == "send" and
                         e.get("message", {}).get("protocol_name") == name, timeout, start)

    def stop(self, timeout=EXIT_WAIT + 10):
        """Quits the studio: the link closes, tandrel32 ends by its watchdog (or the studio stops it)."""
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write("quit\n")
                self.proc.stdin.close()
            except (BrokenPipeError, ValueError, OSError):
                pass
        for step in (None, signal.SIGTERM, signal.SIGKILL):
            if step is not None and self.proc.poll() is None:
                self.proc.send_signal(step)
            try:
                self.proc.wait(timeout if step is None else 5)
                break
            except subprocess.TimeoutExpired:
                continue
        self._stopping.set()
        self._reader.join(2.0)
        return self.helper_exit()

    def helper_exit(self):
        event = self.find(lambda e: e.get("event") == "helper_exit")
        return event["code"] if event else None
