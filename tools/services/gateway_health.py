"""Health checks of the gateways, for the dispatch service, and where a room is open.

Every interval each gateway gets a Janus "info" request over a WebSocket to the address the clients use
(the front, which passes it to its Janus), and counts as up while it answers with "server_info" within
the timeout. The connection (a JanusLink, with a session kept alive by the same checks) stays open
between checks, so a gateway that goes away shows at the next check at the latest; a failed check
closes it and the next check connects anew. A gateway that fails a check is down at once and up again at
its first good check. Each gateway's first result is reported, then every change.

`open_at(room)` asks every gateway that is up, over those links, whether the room is open there.

All checks run on one asyncio loop of a thread of their own; the HTTP handler threads read the state
under one lock and hand their questions to the loop. `on_change(gateway, up, reason)` is called on the
checks' thread, outside the lock.
"""

import asyncio
import threading

import websockets

from janus_link import JanusLink, JanusLinkError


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
        self._links = {}
        self._thread = threading.Thread(target=self._run, name="gateway-health", daemon=True)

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

    def open_at(self, room):
        """The gateways that are up and have the room open (any thread but the checks')."""
        if self._loop is None:
            return set()
        asking = asyncio.run_coroutine_threadsafe(self._open_at(room), self._loop)
        try:
            return asking.result(self.timeout + 1.0)
        except Exception:  # noqa: BLE001 - a question that went wrong names no gateway
            asking.cancel()
            return set()

    async def _open_at(self, room):
        down = self.down()
        links = [(g, link) for g, link in self._links.items() if g not in down]

        async def ask(link):
            try:
                return await link.room_exists(room)
            except (JanusLinkError, asyncio.TimeoutError, websockets.WebSocketException, OSError):
                return False
        answers = await asyncio.gather(*(ask(link) for _, link in links))
        return {g for (g, _), there in zip(links, answers) if there}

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
        loop = asyncio.get_running_loop()
        try:
            while True:
                started = loop.time()
                reason = None
                try:
                    link = self._links.get(gateway)
                    if link is None:
                        link = JanusLink(f"ws://{gateway.host}:{gateway.port}", self.timeout)
                        try:
                            await asyncio.wait_for(link.open(), 3 * self.timeout)
                        except BaseException:
                            link.close()
                            raise
                        self._links[gateway] = link
                    await link.info()
                    await link.keepalive()
                except (OSError, asyncio.TimeoutError, websockets.WebSocketException, JanusLinkError,
                        KeyError, TypeError) as error:
                    reason = str(error) or type(error).__name__
                    stale = self._links.pop(gateway, None)
                    if stale is not None:
                        stale.close()
                self._record(gateway, reason)
                first_done.set()
                await asyncio.sleep(max(0.0, self.interval - (loop.time() - started)))
        finally:
            stale = self._links.pop(gateway, None)
            if stale is not None:
                stale.close()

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
