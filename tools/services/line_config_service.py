#!/usr/bin/python3
"""Stand-in for the line-configuration HTTP service.

Answers every GET with the JSON file given by --config (read anew for each request, so a test can
change the answer by rewriting the file), and records every request with its headers in the order
received. How it answers can be chosen at start and changed while it runs:

  status    HTTP status of the answer (default 200)
  delay     seconds to wait before answering (default 0)
  mode      serve     the file's bytes as the body
            garbage   status 200 with a body that is not JSON
            truncate  announce the whole body, send half of it, close the connection
            close     close the connection without any answer
            stream    status 200 without a length, the body sent in pieces and ended by closing
                      the connection: with "size" the file's bytes after as many spaces as make
                      the body that long, without it spaces until the client leaves (60 s at most)
            redirect  302 with Location "location" ("{port}" in it becomes the service's port,
                      so "http://localhost:{port}/config" names this service by another host name)

GET /redirect/<path> answers 302 with Location /<path> (the query is kept), whatever the settings.

--stall-accept starts no HTTP service at all: the port listens with a backlog that one connection
of the service's own already fills, so a client's connection attempt is never answered (its
connect time-out fires).

Control (not recorded):
  POST /_control  a JSON object; "status", "delay", "mode", "body" (a text that replaces the file),
                  "size" and "location"
                  change the default answer; "queue" is a list of such objects (over the new
                  default) used once each, in order, by the next requests; "clear" true forgets the recorded requests.
  GET /_requests  the recorded requests as a JSON array.

--queue gives the same one-shot list as "queue" from the start.

The port (0 = a free one) is printed alone on the first line of stdout and, with --port-file,
written to that file (atomically). With --log each recorded request is appended as one JSON line:
{"time", "method", "path", "headers": [[name, value], ...], "mode", "status"}.

Binds to 127.0.0.1 unless --host names another local address. Standard library only.
"""

import argparse
import http.server
import json
import os
import signal
import socket
import sys
import threading
import time
import urllib.parse

MODES = ("serve", "garbage", "truncate", "close", "stream", "redirect")
GARBAGE = b"<html>this is not the configuration"
STREAM_PIECE = 64 * 1024
STREAM_LIMIT_SECONDS = 60


class Behaviour:
    """One way of answering a request."""

    def __init__(self, status=200, delay=0.0, mode="serve", body=None, size=None, location="/config"):
        self.status = status
        self.delay = delay
        self.mode = mode
        self.body = body
        self.size = size
        self.location = location

    def updated(self, changes):
        b = Behaviour(self.status, self.delay, self.mode, self.body, self.size, self.location)
        if "status" in changes:
            b.status = int(changes["status"])
        if "delay" in changes:
            b.delay = float(changes["delay"])
        if "mode" in changes:
            if changes["mode"] not in MODES:
                raise ValueError("unknown mode %r" % changes["mode"])
            b.mode = changes["mode"]
        if "body" in changes:
            b.body = changes["body"]
        if "size" in changes:
            b.size = None if changes["size"] is None else int(changes["size"])
        if "location" in changes:
            b.location = str(changes["location"])
        return b


class State:
    def __init__(self, config_path, log_path, default):
        self.lock = threading.Lock()
        self.config_path = config_path
        self.log_path = log_path
        self.default = default
        self.queue = []
        self.requests = []

    def next_behaviour(self):
        with self.lock:
            if self.queue:
                return self.queue.pop(0)
            return self.default

    def control(self, changes):
        with self.lock:
            self.default = self.default.updated(changes)
            self.queue.extend(self.default.updated(c) for c in changes.get("queue", []))
            if changes.get("clear"):
                self.requests = []

    def record(self, entry):
        with self.lock:
            self.requests.append(entry)
            if self.log_path:
                with open(self.log_path, "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry) + "\n")

    def recorded(self):
        with self.lock:
            return list(self.requests)

    def body(self, behaviour):
        if behaviour.body is not None:
            return behaviour.body.encode("utf-8")
        if not self.config_path:
            return b"{}"
        with open(self.config_path, "rb") as f:
            return f.read()


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "LineConfigService/1"
    verbose = False

    def log_message(self, fmt, *args):
        if self.verbose:
            sys.stderr.write("line_config_service: " + (fmt % args) + "\n")

    def send_body(self, status, body, content_type="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        state = self.server.state
        if urllib.parse.urlsplit(self.path).path != "/_control":
            self.send_body(404, b'{"error":"unknown"}')
            return
        try:
            length = int(self.headers.get("Content-Length", "0"))
            changes = json.loads(self.rfile.read(length) or b"{}")
            if not isinstance(changes, dict):
                raise ValueError("control must be a JSON object")
            state.control(changes)
        except (ValueError, TypeError) as e:
            self.send_body(400, json.dumps({"error": str(e)}).encode("utf-8"))
            return
        self.send_body(200, b'{"ok":true}')

    def do_GET(self):
        state = self.server.state
        parts = urllib.parse.urlsplit(self.path)
        if parts.path == "/_requests":
            self.send_body(200, json.dumps(state.recorded()).encode("utf-8"))
            return
        if parts.path.startswith("/redirect/"):
            target = parts.path[len("/redirect"):]
            if parts.query:
                target += "?" + parts.query
            self.record("redirect", 302)
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return

        behaviour = state.next_behaviour()
        self.record(behaviour.mode, behaviour.status)
        if behaviour.delay > 0:
            time.sleep(behaviour.delay)
        if behaviour.mode == "close":
            self.close_connection = True
            return
        if behaviour.mode == "garbage":
            self.send_body(200, GARBAGE, "text/html")
            return
        if behaviour.mode == "redirect":
            port = self.server.server_address[1]
            self.send_response(302)
            self.send_header("Location", behaviour.location.replace("{port}", str(port)))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = state.body(behaviour)
        if behaviour.mode == "stream":
            self.stream(body, behaviour.size)
            return
        if behaviour.mode == "truncate":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        self.send_body(behaviour.status, body)

    def stream(self, body, size):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        deadline = time.monotonic() + STREAM_LIMIT_SECONDS
        padding = None if size is None else max(0, size - len(body))
        try:
            while padding is None or padding > 0:
                if time.monotonic() > deadline:
                    return
                piece = STREAM_PIECE if padding is None else min(STREAM_PIECE, padding)
                self.wfile.write(b" " * piece)
                if padding is not None:
                    padding -= piece
            self.wfile.write(body)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            pass

    def record(self, mode, status):
        self.server.state.record({
            "time": time.time(),
            "method": self.command,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "mode": mode,
            "status": status,
        })


def write_port_file(path, port):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("%d\n" % port)
    os.replace(tmp, path)


def stall_accept(args):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind((args.host, args.port))
    # Backlog 0 holds one connection that is never accepted; while it waits there, the kernel
    # drops every further SYN instead of answering it.
    listener.listen(0)
    filler = socket.create_connection(listener.getsockname(), timeout=5)
    stopped = threading.Event()
    signal.signal(signal.SIGTERM, lambda signum, frame: stopped.set())
    signal.signal(signal.SIGINT, lambda signum, frame: stopped.set())
    port = listener.getsockname()[1]
    print(port, flush=True)
    if args.port_file:
        write_port_file(args.port_file, port)
    while not stopped.wait(0.1):
        pass
    filler.close()
    listener.close()


def main():
    parser = argparse.ArgumentParser(description="Stand-in line-configuration service.")
    parser.add_argument("--config", help="JSON file served as the answer")
    parser.add_argument("--host", default="127.0.0.1", help="local address to bind (default 127.0.0.1)")
    parser.add_argument("--port", type=int, default=0, help="port (0 = a free port)")
    parser.add_argument("--port-file", help="file to write the port to")
    parser.add_argument("--log", help="file to append each request to as a JSON line")
    parser.add_argument("--status", type=int, default=200)
    parser.add_argument("--delay", type=float, default=0.0)
    parser.add_argument("--mode", choices=MODES, default="serve")
    parser.add_argument("--queue", default="[]",
                        help='JSON list of one-shot answers for the first requests, e.g. [{"mode": "truncate"}]')
    parser.add_argument("--stall-accept", action="store_true",
                        help="listen without ever accepting a connection (for connect time-outs)")
    parser.add_argument("--verbose", action="store_true", help="log each request on stderr")
    args = parser.parse_args()

    if args.stall_accept:
        stall_accept(args)
        return

    Handler.verbose = args.verbose
    server = http.server.ThreadingHTTPServer((args.host, args.port), Handler)
    server.daemon_threads = True
    server.state = State(args.config, args.log, Behaviour(args.status, args.delay, args.mode))
    queue = json.loads(args.queue)
    if not isinstance(queue, list):
        parser.error("--queue must be a JSON list")
    server.state.control({"queue": queue})

    def stop(signum, frame):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    port = server.server_address[1]
    print(port, flush=True)
    if args.port_file:
        write_port_file(args.port_file, port)
    try:
        server.serve_forever(poll_interval=0.1)
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
