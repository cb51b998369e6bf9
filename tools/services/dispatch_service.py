#!/usr/bin/python3
"""Stand-in for the RTC dispatch service, for tests and demos.

Listens on 127.0.0.1 on one or more ports (0 picks a free one) and prints "PORTS p1 p2 ..." on stdout
once it is listening. Every request is recorded as one line "<port> <request target>" in the record
file. It answers in one of two ways.

Several gateways (--gateway HOST:PORT, repeated; --turn HOST:PORT for the TURN server it names): each
room goes to one gateway by rendezvous hashing of its id ("rid"; see gateway_placement.py), leaving out
the gateways whose health check fails (a Janus "info" request every --health-interval seconds through
the front, see gateway_health.py) and the hosts the client lists as failed ("janusIPList"); a room
already open on a gateway (the videoroom's "exists", asked of each gateway) stays there. The answer
names the gateway and the TURN server; with no gateway up, their values are empty (status 503). Every
port serves the same placement, as independent dispatch endpoints would. It prints JSON lines on stdout:
{"event": "gateway_up" | "gateway_down", "gateway", "reason"} for each gateway's first check and every
change, and {"event": "placed", "room", "uid", "gateway", "failed"} for each answer. "PORTS" comes once
every gateway was checked once.

Scripted answers (the default): each answer comes from the answers file, read again for every request
so a test can change it while the service runs. The file holds a JSON object:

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
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from gateway_health import GatewayHealth
from gateway_placement import Gateway, failed_hosts, host_port, place

OUTPUT_LOCK = threading.Lock()


def emit(event, **fields):
    with OUTPUT_LOCK:
        print(json.dumps(dict(event=event, time=time.time(), **fields)), flush=True)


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


class Placement:
    """Answers from the gateways' placement; `health` tells which gateways are down."""

    def __init__(self, gateways, turn, health, record_path):
        self.gateways = gateways
        self.turn = turn
        self.health = health
        self.record_path = record_path
        self.lock = threading.Lock()

    def next_answer(self, port, target):
        if self.record_path:
            with self.lock, open(self.record_path, "a", encoding="utf-8") as record:
                record.write(f"{port} {target}\n")
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(target).query, keep_blank_values=True)
        room = query.get("rid", [""])[0]
        failed = failed_hosts(query.get("janusIPList", [""])[0], {g.host for g in self.gateways})
        open_at = self.health.open_at(room) if room else set()
        gateway = place(room, self.gateways, self.health.down(), failed, open_at)
        emit("placed", room=room, uid=query.get("uid", [""])[0], gateway=gateway.name if gateway else None,
             failed=sorted(failed))
        if gateway is None:
            return {"status": 503, "json": {"signalServerIp": "", "signalServerPort": "", "stunServerIp": "",
                                            "stunServerPort": ""}}
        return {"json": {"signalServerIp": gateway.host, "signalServerPort": gateway.port,
                         "stunServerIp": self.turn[0], "stunServerPort": self.turn[1]}}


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
    answers = parser.add_mutually_exclusive_group()
    answers.add_argument("--answers", help="answers file (JSON)")
    answers.add_argument("--gateway", type=Gateway.parse, action="append", metavar="HOST:PORT",
                         help="a gateway front to place rooms on; repeat for each")
    parser.add_argument("--turn", type=host_port, default=None, metavar="HOST:PORT",
                        help="the TURN server named with the gateways (default: the first gateway's host, "
                             "port 3478)")
    parser.add_argument("--health-interval", type=float, default=1.0, help="seconds between health checks")
    parser.add_argument("--health-timeout", type=float, default=1.0,
                        help="seconds a health check may take before the gateway counts as down")
    parser.add_argument("--record", help="file that receives one line per request")
    parser.add_argument("--lifetime", type=float, default=600.0,
                        help="seconds after which the service ends by itself")
    args = parser.parse_args()

    health = None
    if args.gateway:
        health = GatewayHealth(args.gateway, args.health_interval, args.health_timeout,
                               lambda g, up, reason: emit("gateway_up" if up else "gateway_down", gateway=g.name,
                                                          reason=reason))
        health.start()
        turn = args.turn or (args.gateway[0].host, 3478)
        state = Placement(args.gateway, turn, health, args.record)
    else:
        state = State(args.answers, args.record)
    servers = []
    for port in args.port or [0]:
        server = ThreadingHTTPServer(("127.0.0.1", port), make_handler(state))
        server.daemon_threads = True
        servers.append(server)
        threading.Thread(target=server.serve_forever, daemon=True).start()

    with OUTPUT_LOCK:
        print("PORTS " + " ".join(str(s.server_address[1]) for s in servers), flush=True)

    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    signal.signal(signal.SIGINT, lambda *_: done.set())
    done.wait(args.lifetime)
    for server in servers:
        server.shutdown()
        server.server_close()
    if health is not None:
        health.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
