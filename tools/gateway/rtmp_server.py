#!/usr/bin/python3
"""A private RTMP server for push tests: nginx with Debian's RTMP module, run as the calling user.

The configuration lives in a temporary folder: one nginx process (no daemon, no master, no workers to
switch users), an RTMP listener on the given address and a free port, and one application "live" that
relays what is published to whoever plays the same stream name. `start` returns once the port accepts
connections; `stop` ends nginx within a bound. Both block the calling thread.

As a program it prints {"event": "ready", "url": "rtmp://ADDR:PORT/live"} and runs until stdin closes
or it gets SIGTERM/SIGINT.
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

NGINX = "/usr/sbin/nginx"
RTMP_MODULE = "/usr/lib/nginx/modules/ngx_rtmp_module.so"

CONFIG = """load_module {module};
daemon off;
master_process off;
worker_processes 1;
pid {workdir}/nginx.pid;
error_log {workdir}/error.log info;
events {{
    worker_connections 64;
}}
rtmp {{
    access_log {workdir}/access.log;
    server {{
        listen {address}:{port};
        chunk_size 4096;
        application live {{
            live on;
            record off;
        }}
    }}
}}
"""


class RtmpServer(PrivateServer):
    def __init__(self, address):
        self.address = address
        self.port = None
        self.workdir = tempfile.mkdtemp(prefix="rtmp-")
        self._proc = None

    @property
    def url(self):
        return f"rtmp://{self.address}:{self.port}/live"

    def start(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            self.port = free_tcp_port(self.address)
            conf = os.path.join(self.workdir, "nginx.conf")
            with open(conf, "w") as out:
                out.write(CONFIG.format(module=RTMP_MODULE, workdir=self.workdir, address=self.address,
                                        port=self.port))
            self._proc = subprocess.Popen([NGINX, "-p", self.workdir, "-c", conf, "-e",
                                           os.path.join(self.workdir, "error.log")],
                                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL)
            alive = lambda: self._proc.poll() is None and time.monotonic() < deadline
            if wait_for_tcp(self.address, self.port, alive) and self._proc.poll() is None:
                return
            self.stop()
            if time.monotonic() >= deadline:
                raise RuntimeError(f"nginx did not start: {self.error_log()}")

    def error_log(self):
        try:
            with open(os.path.join(self.workdir, "error.log"), errors="replace") as log:
                return log.read()[-2000:]
        except OSError:
            return ""



def main():
    parser = argparse.ArgumentParser(description="Run a private RTMP server (nginx).")
    parser.add_argument("--address", default=os.environ.get("TANDREL_NETNS_ADDR", "127.0.0.1"))
    args = parser.parse_args()
    server = RtmpServer(args.address)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        server.start()
        print(json.dumps({"event": "ready", "url": server.url, "port": server.port}), flush=True)
        sys.stdin.read()
    except KeyboardInterrupt:
        pass
    finally:
        server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
