#!/usr/bin/python3
"""The gateway front: a WebSocket server (subprotocol "janus-protocol") between the SDK and a real Janus
that behaves like the in-house gateway (see gateway_connection.py for what it changes on the way).

It relays to a Janus given by --janus-url, or starts its own private Janus (--start-janus, on the same
address; it can then kill and restart it on command). A plain HTTP request on its port gets the guest page
instead (tools/guest/web, or --web DIR), so a browser guest finds the page and its gateway at one address.
Every message it sees is recorded (--record, JSON lines). One asyncio loop runs everything; Janus start-ups
run on a worker thread, and a daemon thread reads the commands.

stdout, JSON lines: {"event": "ready", "url", "port", "page", "janus_url"} once serving, then "connected",
"closed", "janus_unreachable", "push" and the results of commands ("done" or "error").
Commands on stdin, one a line:
  drop [N|all] [close]   end client connection N (default all): without a closing handshake, as a lost
                         gateway would, or with a normal close when "close" is given
  kick [N|all]           send {"janus": "being_kicked", "session_id": S} to the client
  kill_janus             SIGKILL the Janus this front started; start_janus starts it again (same port)
  freeze_janus           SIGSTOP that Janus (its connections stay open, nothing answers); thaw_janus
                         sends SIGCONT
  connections            list the open connections
End of stdin stops the front (unless --no-stdin); so do SIGTERM and SIGINT. Stopping ends every ffmpeg
and the Janus it started.
"""

import argparse
import asyncio
import json
import os
import shutil
import signal
import sys
import tempfile
import threading
import time
from http import HTTPStatus

import websockets

from gateway_connection import GatewayConnection
from janus_runner import JanusRunner
from local_ports import free_tcp_port
from message_log import MessageLog
from page_files import DEFAULT_DIR, PageFiles


def emit(event, **fields):
    print(json.dumps(dict(event=event, time=time.time(), **fields)), flush=True)


class Gateway:
    def __init__(self, args):
        self.args = args
        self._own_workdir = args.workdir is None
        self.workdir = args.workdir or tempfile.mkdtemp(prefix="gateway-")
        os.makedirs(self.workdir, exist_ok=True)
        self.janus = None
        if args.start_janus:
            self.janus = JanusRunner(args.address, args.iface, workdir=os.path.join(self.workdir, "janus"))
        self.janus_url = args.janus_url
        self.log = MessageLog(args.record)
        self.connections = {}
        self.pushes_by_url = {}
        self.count = 0
        self.port = args.port
        self.page = PageFiles(args.web)
        self.stopped = asyncio.Event()
        self._server = None

    async def start(self):
        if self.janus is not None:
            await asyncio.get_running_loop().run_in_executor(None, self.janus.start)
            self.janus_url = self.janus.url
        self.port = self.port or free_tcp_port(self.args.address)
        self._server = await websockets.serve(self._serve, self.args.address, self.port,
                                              subprotocols=["janus-protocol"], ping_interval=None,
                                              max_size=None, process_request=self._admit)
        emit("ready", url=f"ws://{self.args.address}:{self.port}", port=self.port,
             page=f"http://{self.args.address}:{self.port}/", janus_url=self.janus_url,
             record=self.args.record, janus_log=self.janus.log_path if self.janus else None)

    async def _admit(self, path, headers):
        if PageFiles.wants_page(headers):
            return self.page.response(path)
        if self.janus is not None and not self.janus.running():
            return HTTPStatus.BAD_GATEWAY, [], b"janus is down\n"
        return None

    async def _serve(self, client, _path=None):
        self.count += 1
        connection = GatewayConnection(self.count, client, self.janus_url, self.log, emit, self.workdir,
                                       self.pushes_by_url)
        self.connections[connection.number] = connection
        emit("connected", connection=connection.number, peer=str(client.remote_address))
        try:
            await connection.run()
        finally:
            del self.connections[connection.number]
            emit("closed", connection=connection.number)

    def _targets(self, words):
        if not words or words[0] == "all":
            return list(self.connections.values())
        try:
            connection = self.connections.get(int(words[0]))
        except ValueError:
            connection = None
        return [connection] if connection else []

    async def command(self, line):
        words = line.split()
        if not words:
            return
        name, rest = words[0], words[1:]
        if name == "drop":
            targets = self._targets(rest[:1] if rest and rest[0] != "close" else [])
            for connection in targets:
                if "close" in rest:
                    await connection.close()
                else:
                    connection.abort()
            emit("done", command=line.strip(), connections=[c.number for c in targets])
        elif name == "kick":
            targets = self._targets(rest)
            for connection in targets:
                kick = {"janus": "being_kicked", "session_id": connection.session_id}
                await connection.send_to_client(kick)
            emit("done", command=line.strip(), connections=[c.number for c in targets])
        elif name in ("kill_janus", "start_janus", "freeze_janus", "thaw_janus") and self.janus is None:
            emit("error", command=line.strip(), reason="this front did not start Janus")
        elif name == "kill_janus":
            await asyncio.get_running_loop().run_in_executor(None, self.janus.kill)
            emit("done", command=name)
        elif name == "freeze_janus":
            self.janus.freeze()
            emit("done", command=name)
        elif name == "thaw_janus":
            self.janus.thaw()
            emit("done", command=name)
        elif name == "start_janus":
            try:
                await asyncio.get_running_loop().run_in_executor(None, self.janus.start)
                emit("done", command=name)
            except RuntimeError as error:
                emit("error", command=name, reason=str(error))
        elif name == "connections":
            emit("done", command=name, connections=sorted(self.connections))
        else:
            emit("error", command=line.strip(), reason="unknown command")

    async def stop(self):
        if self._server is not None:
            self._server.close()
            for connection in list(self.connections.values()):
                connection.abort()
            try:
                await asyncio.wait_for(self._server.wait_closed(), 10.0)
            except asyncio.TimeoutError:
                pass
        if self.janus is not None:
            await asyncio.get_running_loop().run_in_executor(None, self.janus.close)
        self.log.close()
        if self._own_workdir:
            shutil.rmtree(self.workdir, ignore_errors=True)


def read_commands(queue, loop):
    """Reader thread: hands each stdin line to the loop; None marks the end of input."""
    for line in sys.stdin:
        loop.call_soon_threadsafe(queue.put_nowait, line)
    loop.call_soon_threadsafe(queue.put_nowait, None)


async def run_commands(gateway, queue):
    """One command at a time, in order (a start_janus must not overtake the kill_janus before it)."""
    while True:
        line = await queue.get()
        if line is None:
            gateway.stopped.set()
            return
        await gateway.command(line)


async def main_async(args):
    gateway = Gateway(args)
    loop = asyncio.get_running_loop()
    for signum in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(signum, gateway.stopped.set)
    try:
        await gateway.start()
        if not args.no_stdin:
            queue = asyncio.Queue()
            threading.Thread(target=read_commands, args=(queue, loop), name="commands", daemon=True).start()
            commands = asyncio.ensure_future(run_commands(gateway, queue))
        await gateway.stopped.wait()
        if not args.no_stdin:
            commands.cancel()
    except (OSError, RuntimeError) as error:
        emit("error", reason=str(error))
        return 1
    finally:
        await gateway.stop()
    return 0


def parse_args(argv):
    parser = argparse.ArgumentParser(description="WebSocket front of a Janus gateway.")
    parser.add_argument("--address", default=os.environ.get("TANDREL_NETNS_ADDR", "127.0.0.1"),
                        help="address to listen on (and of the Janus it starts)")
    parser.add_argument("--port", type=int, default=0, help="port to listen on (0: a free one)")
    target = parser.add_mutually_exclusive_group(required=True)
    target.add_argument("--janus-url", help="relay to this Janus WebSocket URL")
    target.add_argument("--start-janus", action="store_true", help="start a private Janus")
    parser.add_argument("--iface", default=os.environ.get("TANDREL_NETNS_IFACE", "lo"),
                        help="the interface the started Janus uses for ICE")
    parser.add_argument("--record", help="append every message seen to this JSON-lines file")
    parser.add_argument("--workdir", help="keep Janus's configuration and log and the ffmpeg logs here")
    parser.add_argument("--web", default=DEFAULT_DIR, help="the folder of the guest page served on plain HTTP")
    parser.add_argument("--no-stdin", action="store_true", help="take no commands from stdin")
    return parser.parse_args(argv)


def main():
    sys.exit(asyncio.run(main_async(parse_args(sys.argv[1:]))))


if __name__ == "__main__":
    main()
