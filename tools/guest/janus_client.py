"""The guest's client of the Janus protocol over one WebSocket (subprotocol "janus-protocol").

Written from Janus's public protocol, independently of the SDK. One reader task takes every message off
the socket: a reply ("success", "error", or the plugin "event" that answers a message request) completes
the request that carries its transaction; everything else goes to the callback registered for its
sender handle. Every wait is bounded. Runs on the guest's asyncio loop.
"""

import asyncio
import itertools
import json
import secrets

import websockets

REQUEST_TIMEOUT = 15.0


class JanusError(Exception):
    def __init__(self, reason, code=None):
        super().__init__(reason)
        self.code = code


class JanusHandle:
    def __init__(self, client, handle_id):
        self.client = client
        self.id = handle_id
        self.on_event = None

    async def message(self, body, jsep=None, timeout=REQUEST_TIMEOUT):
        """A plugin request; returns the plugin data and the jsep of the reply."""
        msg = {"janus": "message", "body": body, "handle_id": self.id}
        if jsep is not None:
            msg["jsep"] = jsep
        reply = await self.client.request(msg, timeout)
        data = reply.get("plugindata", {}).get("data", {})
        return data, reply.get("jsep")

    async def detach(self):
        await self.client.request({"janus": "detach", "handle_id": self.id}, 5.0)


class JanusClient:
    def __init__(self, url):
        self.url = url
        self.session_id = None
        self.closed = asyncio.Event()
        self._ws = None
        self._pending = {}
        self._handles = {}
        self._ids = itertools.count(1)
        self._prefix = secrets.token_hex(4)
        self._reader = None
        self._keepalive = None

    async def connect(self, timeout=10.0):
        self._ws = await websockets.connect(self.url, subprotocols=["janus-protocol"], open_timeout=timeout,
                                            ping_interval=None, max_size=None)
        self._reader = asyncio.ensure_future(self._read())
        reply = await self.request({"janus": "create"})
        self.session_id = reply["data"]["id"]
        self._keepalive = asyncio.ensure_future(self._keep_alive())

    async def attach(self, plugin="janus.plugin.videoroom"):
        reply = await self.request({"janus": "attach", "plugin": plugin})
        handle = JanusHandle(self, reply["data"]["id"])
        self._handles[handle.id] = handle
        return handle

    def forget(self, handle):
        self._handles.pop(handle.id, None)

    async def request(self, msg, timeout=REQUEST_TIMEOUT, until_ack=False):
        transaction = f"{self._prefix}-{next(self._ids)}"
        future = asyncio.get_running_loop().create_future()
        self._pending[transaction] = (future, until_ack)
        try:
            await self._send(msg, transaction)
            reply = await asyncio.wait_for(future, timeout)
        finally:
            self._pending.pop(transaction, None)
        if reply.get("janus") == "error":
            error = reply.get("error", {})
            raise JanusError(error.get("reason", "error"), error.get("code"))
        data = reply.get("plugindata", {}).get("data", {})
        if data.get("error"):
            raise JanusError(data["error"], data.get("error_code"))
        return reply

    async def destroy(self):
        if self.session_id is not None and not self.closed.is_set():
            try:
                await self.request({"janus": "destroy"}, 5.0)
            except (JanusError, asyncio.TimeoutError, websockets.ConnectionClosed):
                pass

    async def close(self):
        for task in (self._keepalive, self._reader):
            if task:
                task.cancel()
        if self._ws is not None:
            try:
                await asyncio.wait_for(self._ws.close(), 5.0)
            except asyncio.TimeoutError:
                pass
        self.closed.set()

    async def _send(self, msg, transaction):
        msg = dict(msg, transaction=transaction)
        if self.session_id is not None and msg["janus"] != "create":
            msg["session_id"] = self.session_id
        await self._ws.send(json.dumps(msg))

    async def _keep_alive(self):
        while True:
            await asyncio.sleep(15)
            try:
                await self.request({"janus": "keepalive"}, 10.0, until_ack=True)
            except (asyncio.TimeoutError, websockets.ConnectionClosed):
                return

    async def _read(self):
        try:
            async for text in self._ws:
                try:
                    msg = json.loads(text)
                except ValueError:
                    continue
                self._dispatch(msg)
        except websockets.ConnectionClosed:
            pass
        finally:
            self.closed.set()
            for future, _ in self._pending.values():
                if not future.done():
                    future.set_exception(websockets.ConnectionClosed(None, None))

    def _dispatch(self, msg):
        kind = msg.get("janus")
        pending = self._pending.get(msg.get("transaction"))
        if pending is not None:
            future, until_ack = pending
            if (kind == "ack") == until_ack and kind in ("success", "error", "event", "ack"):
                if not future.done():
                    future.set_result(msg)
                return
        handle = self._handles.get(msg.get("sender"))
        if handle is not None and handle.on_event is not None:
            handle.on_event(msg)
