"""A bare WebSocket client of the gateway protocol for the tests, and a scripted Janus stand-in.

`RawClient` sends and receives text or JSON with bounded waits. `FakeJanus` is a WebSocket server on
127.0.0.1 that keeps every text it receives and lets the test send any text back. Both run on the
test's asyncio loop.
"""

import asyncio
import json

import websockets

TIMEOUT = 15.0


class RawClient:
    def __init__(self, ws):
        self.ws = ws

    @classmethod
    async def connect(cls, url):
        return cls(await websockets.connect(url, subprotocols=["janus-protocol"], open_timeout=TIMEOUT,
                                            ping_interval=None, max_size=None))

    async def send(self, message):
        await self.ws.send(message if isinstance(message, str) else json.dumps(message))

    async def recv_text(self, timeout=TIMEOUT):
        return await asyncio.wait_for(self.ws.recv(), timeout)

    async def recv(self, timeout=TIMEOUT):
        return json.loads(await self.recv_text(timeout))

    async def request(self, message, timeout=TIMEOUT):
        """Sends a request and returns the first reply other than an ack that names its transaction."""
        await self.send(message)
        deadline = asyncio.get_running_loop().time() + timeout
        while True:
            reply = await self.recv(max(0.1, deadline - asyncio.get_running_loop().time()))
            if reply.get("transaction") == message["transaction"] and reply.get("janus") != "ack":
                return reply

    async def wait_closed(self, timeout=TIMEOUT):
        """Reads until the connection ends; returns its close code (1006: no closing handshake)."""
        try:
            while True:
                await asyncio.wait_for(self.ws.recv(), timeout)
        except websockets.ConnectionClosed as closed:
            return closed.code

    async def close(self):
        await self.ws.close()


class FakeJanus:
    def __init__(self):
        self.received = asyncio.Queue()
        self.connections = []
        self.closed = asyncio.Event()
        self._server = None
        self.url = None

    async def start(self):
        self._server = await websockets.serve(self._serve, "127.0.0.1", 0, subprotocols=["janus-protocol"],
                                              ping_interval=None)
        port = self._server.sockets[0].getsockname()[1]
        self.url = f"ws://127.0.0.1:{port}"

    async def _serve(self, ws, _path=None):
        self.connections.append(ws)
        try:
            async for text in ws:
                await self.received.put(text)
        except websockets.ConnectionClosed:
            pass
        self.closed.set()

    async def next_text(self, timeout=TIMEOUT):
        return await asyncio.wait_for(self.received.get(), timeout)

    async def send(self, text):
        await self.connections[-1].send(text)

    async def stop(self):
        self._server.close()
        await asyncio.wait_for(self._server.wait_closed(), TIMEOUT)
