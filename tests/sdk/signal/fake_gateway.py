#!/usr/bin/python3
"""Scripted stand-in for the Janus gateway's WebSocket front, driven by the test that starts it.

Listens on 127.0.0.1 on a free port (printed first as {"event": "port", "port": N}), accepts the
"janus-protocol" subprotocol, and reports on stdout, one JSON object per line:
  {"event": "connected", "subprotocol": ...}   a client connected
  {"event": "recv", "text": ...}               one whole text message from the client
  {"event": "closed"}                          the client's connection ended
Commands come on stdin, one JSON object per line, for the current connection:
  {"cmd": "send", "text": ...}                 one text message in one frame
  {"cmd": "send_fragments", "text": ..., "size": N}   one text message in frames of N characters
  {"cmd": "close"}                             a normal WebSocket close
  {"cmd": "drop"}                              the TCP connection is cut without a close
The program ends when stdin is closed.
"""
import asyncio
import json
import sys
import threading

import websockets


def emit(**event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


class Gateway:
    def __init__(self, loop):
        self.loop = loop
        self.connection = None
        self.done = asyncio.Event()

    async def serve(self, websocket, path=None):
        self.connection = websocket
        emit(event="connected", subprotocol=websocket.subprotocol)
        try:
            async for message in websocket:
                if isinstance(message, str):
                    emit(event="recv", text=message)
        except websockets.ConnectionClosed:
            pass
        finally:
            if self.connection is websocket:
                self.connection = None
            emit(event="closed")

    async def command(self, line):
        cmd = json.loads(line)
        ws = self.connection
        if ws is None:
            emit(event="error", text="no connection for " + cmd["cmd"])
            return
        kind = cmd["cmd"]
        try:
            if kind == "send":
                await ws.send(cmd["text"])
            elif kind == "send_fragments":
                text, size = cmd["text"], cmd["size"]
                await ws.send([text[i:i + size] for i in range(0, len(text), size)])
            elif kind == "close":
                await ws.close()
            elif kind == "drop":
                ws.transport.abort()
        except websockets.ConnectionClosed:
            # The client may end the connection while a message is on its way (one it refuses).
            emit(event="error", text="connection closed during " + kind)


def read_commands(gateway):
    for line in sys.stdin:
        if line.strip():
            asyncio.run_coroutine_threadsafe(gateway.command(line), gateway.loop).result()
    gateway.loop.call_soon_threadsafe(gateway.done.set)


async def main():
    gateway = Gateway(asyncio.get_running_loop())
    async with websockets.serve(gateway.serve, "127.0.0.1", 0, subprotocols=["janus-protocol"],
                                max_size=None, ping_interval=None) as server:
        emit(event="port", port=server.sockets[0].getsockname()[1])
        threading.Thread(target=read_commands, args=(gateway,), daemon=True).start()
        await gateway.done.wait()


if __name__ == "__main__":
    asyncio.run(main())
