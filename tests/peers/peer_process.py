"""A tool started by a test: its JSON-line events collected from stdout (other lines kept as text),
commands written to stdin.

A reader thread gathers the events; `wait_for` polls them with a deadline. `stop` closes stdin (which
the tools take as "stop" or "leave"), then escalates to SIGTERM and SIGKILL, each step bounded.
"""

import json
import os
import signal
import subprocess
import threading
import time

SOURCE_DIR = os.environ.get("TANDREL_SOURCE_DIR",
                            os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
PYTHON = os.environ.get("TANDREL_PYTHON", "/usr/bin/python3")


def tool(*parts):
    return os.path.join(SOURCE_DIR, "tools", *parts)


class PeerProcess:
    def __init__(self, args, name, log_dir, env=None):
        self.name = name
        self.events = []
        self.lines = []
        self._lock = threading.Lock()
        self._stderr = open(os.path.join(log_dir, f"{name}.err"), "wb")
        self.proc = subprocess.Popen([PYTHON, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self._stderr, env=env)
        self._reader = threading.Thread(target=self._read, name=f"{name}-events", daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.proc.stdout:
            try:
                event = json.loads(line)
            except ValueError:
                with self._lock:
                    self.lines.append(line.decode(errors="replace").rstrip("\n"))
                continue
            with self._lock:
                self.events.append(event)

    def find(self, event, **fields):
        with self._lock:
            return [e for e in self.events
                    if e.get("event") == event and all(e.get(k) == v for k, v in fields.items())]

    def wait_line(self, prefix, timeout=30.0):
        """The first line that is not JSON and starts with `prefix`; raises AssertionError after the
        timeout."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self._lock:
                found = [line for line in self.lines if line.startswith(prefix)]
            if found:
                return found[0]
            if self.proc.poll() is not None and not self._reader.is_alive():
                break
            time.sleep(0.05)
        raise AssertionError(f"{self.name}: no line {prefix!r} within {timeout} s; exit: {self.proc.poll()}")

    def wait_for(self, event, timeout=30.0, **fields):
        """The first event of that name (and field values); raises AssertionError after the timeout."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.find(event, **fields)
            if found:
                return found[0]
            if self.proc.poll() is not None:
                self._reader.join(1.0)
                found = self.find(event, **fields)
                if found:
                    return found[0]
                break
            time.sleep(0.05)
        raise AssertionError(f"{self.name}: no {event} {fields} within {timeout} s; events: {self.events}; "
                             f"exit: {self.proc.poll()}")

    def wait_for_nth(self, event, index, timeout=30.0):
        """The event of that name at position index (0 is the first), waiting for it to arrive."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.find(event)
            if len(found) > index:
                return found[index]
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        raise AssertionError(f"{self.name}: fewer than {index + 1} {event} within {timeout} s; "
                             f"events: {self.events}")

    def send(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()

    def signal(self, signum):
        self.proc.send_signal(signum)

    def wait_exit(self, timeout=30.0):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{self.name} did not exit within {timeout} s")

    def stop(self, timeout=15.0):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.close()
            except OSError:
                pass
            for escalate in (None, signal.SIGTERM, signal.SIGKILL):
                if escalate is not None:
                    self.proc.send_signal(escalate)
                try:
                    self.proc.wait(timeout)
                    break
                except subprocess.TimeoutExpired:
                    continue
        self._reader.join(5.0)
        self.proc.stdout.close()
        self._stderr.close()
        if self.proc.stdin and not self.proc.stdin.closed:
            try:
                self.proc.stdin.close()
            except OSError:
                pass
