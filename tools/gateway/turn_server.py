#!/usr/bin/python3
"""A private TURN server for tests: coturn with a configuration of its own, listening on one address.

The configuration file sits in a temporary folder readable only by its owner, since it holds the user's
password (never put on a command line, where any process could read it). coturn listens for UDP and TCP
on the given address and a free port, relays from the same address only, uses long-term credentials
with the one user given, and has TLS, DTLS, the CLI and the default database paths turned off. `start`
returns once the TCP listener accepts connections; `stop` ends coturn within a bound. Both block the
calling thread.

As a program it reads the password from $QXRTC_TURN_PASSWORD, prints {"event": "ready", "port", "urls"}
and runs until stdin closes or it gets SIGTERM/SIGINT.
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

from local_ports import free_tcp_port, wait_for_tcp
from processes import PrivateServer

TURNSERVER = "/usr/bin/turnserver"
PASSWORD_VARIABLE = "QXRTC_TURN_PASSWORD"

CONFIG = """listening-ip={address}
relay-ip={address}
listening-port={port}
min-port=49152
max-port=65535
realm={realm}
lt-cred-mech
user={user}:{password}
fingerprint
no-tls
no-dtls
no-cli
no-multicast-peers
no-software-attribute
pidfile={workdir}/turnserver.pid
userdb={workdir}/turndb
log-file={workdir}/turnserver.log
simple-log
"""


class TurnServer(PrivateServer):
    def __init__(self, address, user, password, realm="quexon"):
        if not user or not password or ":" in user or any(c.isspace() for c in user + password):
            raise ValueError("the TURN user and password must be non-empty, without blanks or ':'")
        self.address = address
        self.user = user
        self._password = password
        self.realm = realm
        self.port = None
        self.workdir = tempfile.mkdtemp(prefix="turn-")
        self._proc = None

    def urls(self):
        return [f"turn:{self.address}:{self.port}?transport={transport}" for transport in ("udp", "tcp")]

    def start(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            self.port = free_tcp_port(self.address)
            conf = os.path.join(self.workdir, "turnserver.conf")
            fd = os.open(conf, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
            with os.fdopen(fd, "w") as out:
                out.write(CONFIG.format(address=self.address, port=self.port, realm=self.realm,
                                        user=self.user, password=self._password, workdir=self.workdir))
            self._proc = subprocess.Popen([TURNSERVER, "-c", conf], stdin=subprocess.DEVNULL,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            alive = lambda: self._proc.poll() is None and time.monotonic() < deadline
            if wait_for_tcp(self.address, self.port, alive) and self._proc.poll() is None:
                return
            self.stop()
            if time.monotonic() >= deadline:
                log = os.path.join(self.workdir, "turnserver.log")
                raise RuntimeError(f"turnserver did not start; see {log}")



def main():
    parser = argparse.ArgumentParser(description="Run a private TURN server (coturn).")
    parser.add_argument("--address", default=os.environ.get("TANDREL_NETNS_ADDR", "127.0.0.1"))
    parser.add_argument("--user", default="quexon")
    parser.add_argument("--realm", default="quexon")
    args = parser.parse_args()
    password = os.environ.get(PASSWORD_VARIABLE)
    if not password:
        sys.stderr.write(f"turn_server: set ${PASSWORD_VARIABLE}\n")
        return 2
    server = TurnServer(args.address, args.user, password, args.realm)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        server.start()
        print(json.dumps({"event": "ready", "port": server.port, "urls": server.urls()}), flush=True)
        sys.stdin.read()
    except KeyboardInterrupt:
        pass
    finally:
        server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
