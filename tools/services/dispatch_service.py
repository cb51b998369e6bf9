#!/usr/bin/python3
"""Stand-in for the RTC dispatch service, for tests and demos.

Listens on 127.0.0.1 on one or more ports (0 picks a free one) and prints "PORTS p1 p2 ..." on stdout
once it is listening. Every request is recorded as one line "<port> <request target>" in the record
file. Each answer comes from the answers file, read again for every request so a test can change it
while the service runs. The file holds a JSON object:

  {"responses": [ANSWER, ...]}

The n-th request (counted over all ports) gets the n-th answer; the last one repeats. An ANSWER is an
object with any of:

  "status":  HTTP status (default 200)
  "body":    the body text (default "")
  "json":    a JSON value sent as the body instead of "body"
  "delay":   seconds to wait before answering (use more than 3 to stall past the client's limit)
  "close":   true to close the connection without any answer
  "chunks":  number of separate writes the body is sent in, with a short pause between them
  "pad":     that many spaces after the body (a huge answer that is still the same JSON)

Without an answers file every request is answered with status 200 and an empty body.
"""

import argparse
import json
import signal
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class State:
    def __init__(self, answers_path, record_path):
        self.answers_path = answers_path
        self.record_path = record_path
        self.lock = threading.Lock()
        self.count = 0

    def next_answer(self, port, target):
        with self.lock:
            index = self.count
            self.count += 1
            if self.record_path:
                with open(self.record_path, "a", encoding="utf-8") as record:
                    record.write(f"{port} {target}\n")
        if not self.answers_path:
            return {}
        try:
            with open(self.answers_path, encoding="utf-8") as answers:
                responses = json.load(answers).get("responses", [])
        except (OSError, ValueError):
            return {"status": 500, "body": "answers file unreadable"}
        if not responses:
            return {}
        return responses[min(index, len(responses) - 1)]


def make_handler(state):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *args):
            pass

        def do_GET(self):
            answer = state.next_answer(self.server.server_address[1], self.path)
            time.sleep(float(answer.get("delay", 0)))
            if answer.get("close"):
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            if "json" in answer:
                body = json.dumps(answer["json"]).encode("utf-8")
            else:
                body = str(answer.get("body", "")).encode("utf-8")
            body += b" " * int(answer.get("pad", 0))
            self.close_connection = True
            try:
                self.send_response(int(answer.get("status", 200)))
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Connection", "close")
                self.end_headers()
                chunks = max(1, int(answer.get("chunks", 1)))
                step = max(1, -(-len(body) // chunks))
                for start in range(0, len(body), step):
                    self.wfile.write(body[start:start + step])
                    self.wfile.flush()
                    if start + step < len(body):
                        time.sleep(0.05)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the client gave up (its time-out, or an answer too long for it)

    return Handler


def main():
    parser = argparse.ArgumentParser(description="dispatch service stand-in")
    parser.add_argument("--port", type=int, action="append", default=None,
                        help="port to listen on, 0 for a free one; repeat for several endpoints")
    parser.add_argument("--answers", help="answers file (JSON)")
    parser.add_argument("--record", help="file that receives one line per request")
    parser.add_argument("--lifetime", type=float, default=600.0,
                        help="seconds after which the service ends by itself")
    args = parser.parse_args()

    state = State(args.answers, args.record)
    servers = []
    for port in args.port or [0]:
        server = ThreadingHTTPServer(("127.0.0.1", port), make_handler(state))
        server.daemon_threads = True
        servers.append(server)
        threading.Thread(target=server.serve_forever, daemon=True).start()

    print("PORTS " + " ".join(str(s.server_address[1]) for s in servers), flush=True)

    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    signal.signal(signal.SIGINT, lambda *_: done.set())
    done.wait(args.lifetime)
    for server in servers:
        server.shutdown()
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
