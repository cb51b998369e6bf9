"""Health checks of the gateways, for the dispatch service.

Every interval each gateway gets a Janus "info" request over a WebSocket to the address the clients use
(the front, which passes it to its Janus), and counts as up while it answers with "server_info" within
the timeout. The connection is kept between checks, so a gateway that goes away shows at the next
check at the latest; a failed check closes it and the next check connects anew. A gateway that fails a
check is down at once and up again at its first good check. Each gateway's first result is reported,
then every change.

All checks run on one asyncio loop of a thread of their own; the HTTP handler threads read the state
under one lock. `on_change(gateway, up, reason)` is called on the checks' thread, outside the lock.
"""

import asyncio
import itertools
import json
import threading

import websockets


class GatewayHealth:
    def __init__(self, gateways, interval=1.0, timeout=1.0, on_change=None):
        self.gateways = list(gateways)
        self.interval = interval
        self.timeout = timeout
        self.on_change = on_change
        self._lock = threading.Lock()
        self._down = set(self.gateways)
        self._reported = set()
        self._checked = threading.Event()
        self._stop = None
        self._loop = None
        self._thread = threading.Thread(target=self._run, name="gateway-health", daemon=True)
        self._transactions = itertools.count(1)

    def start(self, first_round_limit=10.0):
        """Starts the checks; returns once every gateway was checked once (or after the limit)."""
        self._thread.start()
        self._checked.wait(first_round_limit)

    def stop(self):
        if self._loop is not None and self._stop is not None:
            self._loop.call_soon_threadsafe(self._stop.set)
        self._thread.join(5.0)

    def down(self):
        with self._lock:
            return set(self._down)

    def _run(self):
        asyncio.run(self._main())

    async def _main(self):
        self._loop = asyncio.get_running_loop()
        self._stop = asyncio.Event()
        first = [asyncio.Event() for _ in self.gateways]
        tasks = [asyncio.ensure_future(self._watch(g, done)) for g, done in zip(self.gateways, first)]
        await asyncio.gather(*(done.wait() for done in first))
        self._checked.set()
        await self._stop.wait()
        for task in tasks:
            task.cancel()
        await asyncio.gather(*tasks, return_exceptions=True)

    async def _watch(self, gateway, first_done):
        ws = None
        loop = asyncio.get_running_loop()
        try:
            while True:
                started = loop.time()
                reason = None
                try:
                    if ws is None:
                        ws = await websockets.connect(f"ws://{gateway.host}:{gateway.port}",
                                                      subprotocols=["janus-protocol"], open_timeout=self.timeout,
                                                      ping_interval=None, close_timeout=self.timeout)
                    await asyncio.wait_for(self._info(ws), self.timeout)
                except (OSError, asyncio.TimeoutError, websockets.WebSocketException, ValueError) as error:
                    reason = str(error) or type(error).__name__
                    if ws is not None:
                        ws.transport.abort()
                        ws = None
                self._record(gateway, reason)
                first_done.set()
                await asyncio.sleep(max(0.0, self.interval - (loop.time() - started)))
        finally:
            if ws is not None:
                ws.transport.abort()

    async def _info(self, ws):
        transaction = f"health-{next(self._transactions)}"
        await ws.send(json.dumps({"janus": "info", "transaction": transaction}))
        while True:
            reply = json.loads(await ws.recv())
            if isinstance(reply, dict) and reply.get("transaction") == transaction:
                if reply.get("janus") != "server_info":
                    raise ValueError(f"info answered with {reply.get('janus')!r}")
                return

    def _record(self, gateway, reason):
        with self._lock:
            was_up = gateway not in self._down
            if reason is None:
                self._down.discard(gateway)
            else:
                self._down.add(gateway)
            changed = was_up != (reason is None) or gateway not in self._reported
            self._reported.add(gateway)
        if changed and self.on_change is not None:
            self.on_change(gateway, reason is None, reason)
