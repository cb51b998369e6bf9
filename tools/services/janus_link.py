"""One WebSocket from the dispatch service to a gateway, with a Janus session and a videoroom handle.

The health checks send their "info" requests over it and keep the session alive; the placement asks
through it whether a room is open on that gateway. Replies are matched to requests by transaction by one
reader task; an "ack" is skipped. Runs on the health checks' asyncio loop; every wait is bounded.
"""

import asyncio
import itertools
import json

import websockets


class JanusLinkError(Exception):
    pass


class JanusLink:
    def __init__(self, url, timeout):
        self.url = url
        self.timeout = timeout
        self.session = None
        self.handle = None
        self._ws = None
        self._reader = None
        self._pending = {}
        self._transactions = itertools.count(1)

    async def open(self):
        self._ws = await websockets.connect(self.url, subprotocols=["janus-protocol"], open_timeout=self.timeout,
                                            ping_interval=None, close_timeout=self.timeout)
        self._reader = asyncio.ensure_future(self._read())
        self.session = (await self.request({"janus": "create"}))["data"]["id"]
        attached = await self.request({"janus": "attach", "plugin": "janus.plugin.videoroom",
                                       "session_id": self.session})
        self.handle = attached["data"]["id"]

    def close(self):
        if self._reader is not None:
            self._reader.cancel()
        if self._ws is not None:
            self._ws.transport.abort()
        for future, _ in self._pending.values():
            if not future.done():
                future.set_exception(JanusLinkError("link closed"))
        self._pending.clear()

    async def info(self):
        reply = await self.request({"janus": "info"})
        if reply.get("janus") != "server_info":
            raise JanusLinkError(f"info answered with {reply.get('janus')!r}")

    async def keepalive(self):
        await self.request({"janus": "keepalive", "session_id": self.session}, until_ack=True)

    async def room_exists(self, room):
        reply = await self.request({"janus": "message", "session_id": self.session, "handle_id": self.handle,
                                    "body": {"request": "exists", "room": room}})
        return bool(reply.get("plugindata", {}).get("data", {}).get("exists"))

    async def request(self, message, until_ack=False):
        transaction = f"dispatch-{next(self._transactions)}"
        future = asyncio.get_running_loop().create_future()
        self._pending[transaction] = (future, until_ack)
        try:
            await self._ws.send(json.dumps(dict(message, transaction=transaction)))
            reply = await asyncio.wait_for(future, self.timeout)
        finally:
            self._pending.pop(transaction, None)
        if reply.get("janus") == "error":
            raise JanusLinkError(f"{message.get('janus')}: {reply.get('error')}")
        return reply

    async def _read(self):
        try:
            async for text in self._ws:
                try:
                    reply = json.loads(text)
                except ValueError:
                    continue
                if not isinstance(reply, dict):
                    continue
                waiting = self._pending.get(reply.get("transaction"))
                if waiting is None or waiting[0].done():
                    continue
                future, until_ack = waiting
                if reply.get("janus") != "ack" or until_ack:
                    future.set_result(reply)
        except websockets.ConnectionClosed:
            pass
        for future, _ in self._pending.values():
            if not future.done():
                future.set_exception(JanusLinkError("connection closed"))
