#!/usr/bin/python3
"""Stand-in studio for tandrel32.

Listens on the local socket that Qt's QLocalSocket uses for a server name on Linux
(QDir::tempPath()/NAME: $TMPDIR/NAME, /tmp/NAME without TMPDIR), speaks the studio link's
framing both ways (a signed 32-bit little-endian payload length, then the JSON payload),
launches tandrel32 with "--server_name NAME" or waits for one to connect, sends "HEART_BEAT"
every second unless told not to, and then runs a script of JSON lines or an interactive prompt.
Every message received is printed with a time stamp; --json-out writes a machine-readable event
log (one JSON object per line).

Script lines (blank lines and lines starting with "#" are skipped):
  {"protocol_name": ...}                  a message to send (envelope members default to
                                          is_request true, is_call_for_restore_state false,
                                          parameters {})
  {"send": {...}}                         the same, spelled out
  {"send_text": "..."}                    one frame carrying this text as it stands
  {"raw_hex": "0400000061626364"}         raw bytes, no framing added
  {"wait": 1.5}                           pause
  {"expect": {...}, "timeout": 5}         wait for a received message that contains the given
                                          members (objects match recursively, other values
                                          exactly); each received message matches one expect
  {"expect_count": {...}, "count": 3,     wait until that many messages matching have been
   "timeout": 5}                          received since the start (does not consume them)
  {"expect_none": {...}, "for": 2}        no message matching arrives within the given time
  {"expect_exit": 0, "timeout": 10}       the launched helper exits with this code (as the
                                          studio sees it: -1 is 255)
  {"heartbeat": false}                    stop (or with true, restart) the periodic heartbeat
  {"reading": false}                      stop (or with true, resume) reading from the link: the
                                          link stays open, what the helper sends waits for us
  {"burst": {...}, "count": 1000}         send the message that many times (one "send_burst" event)
  {"close": true}                         close the connection

Without --script, an interactive prompt reads messages from stdin: a JSON object, or
"NAME key=value ..." (each value is taken as JSON when it parses, else as a string),
"hb on" / "hb off", "read on" / "read off", "burst COUNT {json}", "quit".

At the end the link is closed; a launched helper gets --exit-wait seconds to end by its
heartbeat watchdog, then SIGTERM. Its exit code is reported ("helper_exit").

--json-out events (each with "time", seconds since the epoch, and "event"): listening, launched,
log_folder, connected, recv / send (with "message"), send_text, send_raw, send_burst, heartbeat_sent,
heartbeat, reading (with "enabled"), bad_frame, expect_ok / expect_failed (with "line"), disconnected, closed, helper_exit (with
"code", negative for a signal, and "studio_code", the byte a parent sees), done (with "status").

Exit status: 0 when every expectation held, 1 when one failed, 2 when the helper never
connected.
"""

import argparse
import datetime
import json
import os
import queue
import signal
import socket
import stat
import struct
import subprocess
import sys
import threading
import time

MAX_FRAME = 64 * 1024 * 1024


def now_stamp():
    return datetime.datetime.now().strftime("%H:%M:%S.%f")[:-3]


def socket_path(name):
    """Where QLocalServer/QLocalSocket put a name on Linux (absolute names are used as they are)."""
    if name.startswith("/"):
        return name
    tmp = os.environ.get("TMPDIR") or "/tmp"
    return os.path.join(tmp.rstrip("/") or "/", name)


def data_home():
    """The XDG data folder Qt's application-data location lies in."""
    return os.environ.get("XDG_DATA_HOME") or os.path.join(os.path.expanduser("~"), ".local", "share")


def remove_stale_socket(path):
    """Removes a socket left at our path; any other kind of file is left alone (bind then fails)."""
    try:
        if stat.S_ISSOCK(os.lstat(path).st_mode):
            os.unlink(path)
    except FileNotFoundError:
        pass


def matches(pattern, value):
    if isinstance(pattern, dict):
        if not isinstance(value, dict):
            return False
        return all(k in value and matches(v, value[k]) for k, v in pattern.items())
    # JSON booleans are not numbers here: true must not match 1.
    if isinstance(pattern, bool) or isinstance(value, bool):
        return type(pattern) is type(value) and pattern == value
    return pattern == value


def envelope(message):
    message = dict(message)
    message.setdefault("is_request", True)
    message.setdefault("is_call_for_restore_state", False)
    message.setdefault("parameters", {})
    return message


class EventLog:
    def __init__(self, path, hide_heartbeats):
        self._lock = threading.Lock()
        self._file = open(path, "w", encoding="utf-8") if path else None
        self._hide_heartbeats = hide_heartbeats

    def event(self, kind, **fields):
        record = {"time": time.time(), "event": kind}
        record.update(fields)
        with self._lock:
            if self._file:
                self._file.write(json.dumps(record, sort_keys=True) + "\n")
                self._file.flush()
            message = fields.get("message")
            heartbeat = kind == "heartbeat_sent" or (
                isinstance(message, dict) and message.get("protocol_name") == "HEART_BEAT")
            if heartbeat and self._hide_heartbeats:
                return
            print(self._describe(kind, fields), flush=True)

    @staticmethod
    def _describe(kind, fields):
        stamp = now_stamp()
        if kind == "recv":
            return "[%s] <- %s" % (stamp, json.dumps(fields["message"], sort_keys=True))
        if kind == "send":
            return "[%s] -> %s" % (stamp, json.dumps(fields["message"], sort_keys=True))
        detail = " ".join("%s=%s" % (k, json.dumps(v)) for k, v in sorted(fields.items()))
        return "[%s] %s %s" % (stamp, kind, detail)

    def close(self):
        if self._file:
            self._file.close()


class Link:
    """One accepted connection: a reader thread, serialised writes, the received messages."""

    def __init__(self, conn, log):
        self._conn = conn
        self._log = log
        self._send_lock = threading.Lock()
        self._cond = threading.Condition()
        self.received = []      # every message, in arrival order
        self._consumed = set()  # indexes matched by an "expect"
        self.closed = False
        self._reading = threading.Event()
        self._reading.set()
        self._reader = threading.Thread(target=self._read_loop, name="studio-reader", daemon=True)
        self._reader.start()

    def set_reading(self, enabled):
        """Stops or resumes reading; while stopped the helper's messages wait in the socket."""
        self._log.event("reading", enabled=enabled)
        if enabled:
            self._reading.set()
        else:
            self._reading.clear()

    def _read_loop(self):
        buffer = b""
        while True:
            self._reading.wait()
            try:
                chunk = self._conn.recv(65536)
            except OSError:
                chunk = b""
            if not chunk:
                break
            buffer += chunk
            while len(buffer) >= 4:
                (length,) = struct.unpack("<i", buffer[:4])
                if length < 0 or length > MAX_FRAME:
                    self._log.event("bad_frame", length=length, dropped=len(buffer))
                    buffer = b""
                    break
                if len(buffer) < 4 + length:
                    break
                payload, buffer = buffer[4:4 + length], buffer[4 + length:]
                try:
                    message = json.loads(payload.decode("utf-8"))
                except (UnicodeDecodeError, ValueError):
                    message = {"_invalid": payload.decode("utf-8", "replace")}
                self._log.event("recv", message=message)
                with self._cond:
                    self.received.append(message)
                    self._cond.notify_all()
        self._log.event("disconnected")
        with self._cond:
            self.closed = True
            self._cond.notify_all()

    def send_bytes(self, data):
        with self._send_lock:
            try:
                self._conn.sendall(data)
                return True
            except OSError as error:
                self._log.event("send_failed", error=str(error))
                return False

    def send_payload(self, payload):
        return self.send_bytes(struct.pack("<i", len(payload)) + payload)

    def send_message(self, message, quiet=False):
        message = envelope(message)
        if not quiet:
            self._log.event("send", message=message)
        return self.send_payload(json.dumps(message, sort_keys=True, indent=4).encode("utf-8"))

    def send_burst(self, message, count):
        message = envelope(message)
        self._log.event("send_burst", message=message, count=count)
        payload = json.dumps(message, sort_keys=True, indent=4).encode("utf-8")
        frame = struct.pack("<i", len(payload)) + payload
        for _ in range(count):
            if not self.send_bytes(frame):
                return False
        return True

    def wait_match(self, pattern, timeout, consume=True):
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for index, message in enumerate(self.received):
                    if index not in self._consumed and matches(pattern, message):
                        if consume:
                            self._consumed.add(index)
                        return message
                remaining = deadline - time.monotonic()
                if remaining <= 0 or self.closed:
                    return None
                self._cond.wait(remaining)

    def wait_count(self, pattern, count, timeout):
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                seen = sum(1 for m in self.received if matches(pattern, m))
                if seen >= count:
                    return seen
                remaining = deadline - time.monotonic()
                if remaining <= 0 or self.closed:
                    return seen
                self._cond.wait(remaining)

    def close(self):
        try:
            self._conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._conn.close()


class Heartbeat:
    def __init__(self, link, interval, is_request, log):
        self._link = link
        self._interval = interval
        self._is_request = is_request
        self._log = log
        self._enabled = threading.Event()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._loop, name="studio-heartbeat", daemon=True)
        self._thread.start()

    def set_enabled(self, enabled):
        if enabled:
            self._enabled.set()
        else:
            self._enabled.clear()

    def _loop(self):
        while not self._stop.wait(self._interval):
            if self._enabled.is_set():
                message = {"protocol_name": "HEART_BEAT", "is_request": self._is_request}
                self._link.send_message(message, quiet=True)
                self._log.event("heartbeat_sent", is_request=self._is_request)

    def stop(self):
        self._stop.set()
        self._thread.join()


class Helper:
    """The launched tandrel32, if any."""

    def __init__(self, argv, log):
        self._log = log
        self.process = subprocess.Popen(argv)
        log.event("launched", argv=argv, pid=self.process.pid)
        self._reported = False

    def exit_code(self):
        code = self.process.poll()
        if code is not None:
            self._report(code)
        return code

    def wait(self, timeout):
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None
        self._report(code)
        return code

    def _report(self, code):
        if not self._reported:
            self._reported = True
            self._log.event("helper_exit", code=code, studio_code=code & 0xFF)

    def stop(self, grace):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            if self.wait(grace) is None:
                self.process.kill()
        return self.wait(grace)


def accept(server, helper, timeout, log):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if helper is not None and helper.exit_code() is not None:
            return None
        server.settimeout(0.1)
        try:
            conn, _ = server.accept()
        except socket.timeout:
            continue
        conn.settimeout(None)
        log.event("connected")
        return conn
    log.event("accept_timeout", seconds=timeout)
    return None


def read_script(path):
    stream = sys.stdin if path == "-" else open(path, encoding="utf-8")
    steps = []
    with stream:
        for number, line in enumerate(stream, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            try:
                steps.append((number, json.loads(line)))
            except ValueError as error:
                raise SystemExit("studio: script line %d is not JSON: %s" % (number, error))
    return steps


def run_script(steps, link, heartbeat, helper, log):
    """Runs every step; returns True when every expectation held."""
    ok = True
    for number, step in steps:
        if "wait" in step:
            time.sleep(float(step["wait"]))
        elif "expect" in step:
            timeout = float(step.get("timeout", 5))
            found = link.wait_match(step["expect"], timeout)
            log.event("expect_ok" if found is not None else "expect_failed", line=number, pattern=step["expect"])
            ok = ok and found is not None
        elif "expect_count" in step:
            count = int(step.get("count", 1))
            seen = link.wait_count(step["expect_count"], count, float(step.get("timeout", 5)))
            held = seen >= count
            log.event("expect_ok" if held else "expect_failed", line=number, pattern=step["expect_count"],
                      count=count, seen=seen)
            ok = ok and held
        elif "expect_none" in step:
            found = link.wait_match(step["expect_none"], float(step.get("for", 1)), consume=False)
            log.event("expect_ok" if found is None else "expect_failed", line=number,
                      pattern_absent=step["expect_none"])
            ok = ok and found is None
        elif "expect_exit" in step:
            want = int(step["expect_exit"]) & 0xFF
            code = helper.wait(float(step.get("timeout", 10))) if helper else None
            held = code is not None and (code & 0xFF) == want
            log.event("expect_ok" if held else "expect_failed", line=number, exit_code=code, wanted=want)
            ok = ok and held
        elif "heartbeat" in step:
            heartbeat.set_enabled(bool(step["heartbeat"]))
            log.event("heartbeat", enabled=bool(step["heartbeat"]))
        elif "reading" in step:
            link.set_reading(bool(step["reading"]))
        elif "burst" in step:
            link.send_burst(step["burst"], int(step.get("count", 1)))
        elif "close" in step:
            link.close()
            log.event("closed")
        elif "send_text" in step:
            log.event("send_text", text=step["send_text"])
            link.send_payload(step["send_text"].encode("utf-8"))
        elif "raw_hex" in step:
            log.event("send_raw", hex=step["raw_hex"])
            link.send_bytes(bytes.fromhex(step["raw_hex"]))
        elif "send" in step:
            link.send_message(step["send"])
        elif "protocol_name" in step:
            link.send_message(step)
        else:
            log.event("script_error", line=number, step=step)
            ok = False
    return ok


def parse_value(text):
    try:
        return json.loads(text)
    except ValueError:
        return text


def interactive(link, heartbeat, log):
    print("studio: type a JSON message, or NAME key=value ... (values are JSON when they parse),\n"
          "        'hb on' / 'hb off', 'quit'", flush=True)
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        if line == "quit":
            break
        if line in ("hb on", "hb off"):
            heartbeat.set_enabled(line == "hb on")
            continue
        if line in ("read on", "read off"):
            link.set_reading(line == "read on")
            continue
        if line.startswith("burst "):
            _, count, text = line.split(" ", 2)
            try:
                link.send_burst(json.loads(text), int(count))
            except ValueError as error:
                print("studio: not a burst: %s" % error, flush=True)
            continue
        if line.startswith("{"):
            try:
                link.send_message(json.loads(line))
            except ValueError as error:
                print("studio: not JSON: %s" % error, flush=True)
            continue
        name, *pairs = line.split()
        parameters = {}
        for pair in pairs:
            key, _, value = pair.partition("=")
            parameters[key] = parse_value(value)
        link.send_message({"protocol_name": name, "parameters": parameters})


def main():
    parser = argparse.ArgumentParser(description="Stand-in studio for tandrel32.")
    parser.add_argument("--name", default="quexon-studio-%d" % os.getpid(), help="local server name")
    parser.add_argument("--launch", metavar="PATH", help="start this tandrel32 with --server_name NAME")
    parser.add_argument("--helper-arg", action="append", default=[],
                        help="extra argument for the launched helper (repeatable)")
    parser.add_argument("--accept-timeout", type=float, default=10.0)
    parser.add_argument("--no-heartbeat", action="store_true", help="send no periodic HEART_BEAT")
    parser.add_argument("--heartbeat-interval", type=float, default=1.0)
    parser.add_argument("--heartbeat-is-request", choices=["true", "false"], default="true",
                        help="the is_request flag of the studio's heartbeats")
    parser.add_argument("--hide-heartbeats", action="store_true", help="do not print heartbeats")
    parser.add_argument("--script", metavar="FILE", help="JSON-lines script ('-' for stdin)")
    parser.add_argument("--json-out", metavar="FILE", help="write every event as a JSON line")
    parser.add_argument("--create-log-folder", action="store_true",
                        help="create the helper's log folder ($XDG_DATA_HOME/quexon-studio/logs), "
                             "which the helper itself never creates")
    parser.add_argument("--exit-wait", type=float, default=6.0,
                        help="at the end, seconds the launched helper gets to notice the closed link "
                             "(its watchdog ends it after four silent seconds) before SIGTERM")
    parser.add_argument("--stop-grace", type=float, default=5.0,
                        help="seconds the helper gets to end after SIGTERM")
    args = parser.parse_args()

    log = EventLog(args.json_out, args.hide_heartbeats)
    if args.create_log_folder:
        folder = os.path.join(data_home(), "quexon-studio", "logs")
        os.makedirs(folder, exist_ok=True)
        log.event("log_folder", path=folder)
    steps = read_script(args.script) if args.script else None
    path = socket_path(args.name)
    remove_stale_socket(path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    # Only this user may connect: the helper acts on whatever arrives on this socket.
    old_umask = os.umask(0o177)
    try:
        server.bind(path)
    finally:
        os.umask(old_umask)
    server.listen(1)
    log.event("listening", name=args.name, path=path)

    helper = None
    status = 2
    try:
        if args.launch:
            helper = Helper([args.launch, "--server_name", args.name] + args.helper_arg, log)
        conn = accept(server, helper, args.accept_timeout, log)
        if conn is None:
            if helper is not None:
                code = helper.wait(args.stop_grace)
                if code is None:
                    code = helper.stop(args.stop_grace)
            return 2
        link = Link(conn, log)
        heartbeat = Heartbeat(link, args.heartbeat_interval, args.heartbeat_is_request == "true", log)
        heartbeat.set_enabled(not args.no_heartbeat)
        try:
            if steps is not None:
                status = 0 if run_script(steps, link, heartbeat, helper, log) else 1
            else:
                interactive(link, heartbeat, log)
                status = 0
        finally:
            heartbeat.stop()
            link.close()
        return status
    finally:
        if helper is not None and helper.exit_code() is None and helper.wait(args.exit_wait) is None:
            helper.stop(args.stop_grace)
        server.close()
        remove_stale_socket(path)
        log.event("done", status=status)
        log.close()


if __name__ == "__main__":
    sys.exit(main())
