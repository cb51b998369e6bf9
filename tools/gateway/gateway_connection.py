"""One client connection of the gateway front, relayed to its own connection to Janus.

Messages pass through unchanged in both directions, except:
- a "room" given as a decimal string in a request body goes to Janus as a number (Janus, with numeric
  room ids, accepts only numbers there);
- a push request (a "configure" with "push_stream") never reaches Janus: the front acknowledges it and
  answers with a videoroom "pushstream" event on the publisher handle, after carrying it out: an RTP
  forwarder of the publisher's audio (asked of Janus over this connection's session, with the front's
  own transaction ids, whose replies are kept from the client) feeding ffmpeg, which publishes to the
  URL. Outcomes: "add_ok" (with "psUrl" and "psVolType"), "add_nok" (not an rtmp URL), "init_fail" (no
  publisher or no forwarder), "send_fail" (ffmpeg could not send, or stopped later; or the host is not
  an address of the test networks, where the front never sends), "remove_ok".
To follow the publisher it watches the client's joins and Janus's "joined" and "configured" events.
Lives on the front's asyncio loop.
"""

import asyncio
import itertools
import json
import re

import websockets

from rtmp_push import PAYLOAD_TYPE, FORWARD_HOST, RtmpPush, is_rtmp_url, is_test_host

PUSH_START_TIMEOUT = 20.0
# Attempts of a push whose stream name the RTMP server still holds, and the pause between them.
PUSH_ATTEMPTS = 3
PUSH_RETRY_PAUSE = 0.5
JANUS_TIMEOUT = 10.0
DECIMAL = re.compile(r"[0-9]{1,19}")
PLUGIN = "janus.plugin.videoroom"


class GatewayConnection:
    def __init__(self, number, client, janus_url, log, events, workdir, pushes_by_url):
        self.number = number
        self.client = client
        self.janus_url = janus_url
        self.log = log
        self.events = events
        self.workdir = workdir
        self.janus = None
        self.session_id = None
        self.publishers = {}
        self.pushes = {}
        # Every connection's running pushes by URL: the RTMP server takes one publisher a stream.
        self.pushes_by_url = pushes_by_url
        self._own = {}
        self._ids = itertools.count(1)
        self._push_lock = asyncio.Lock()
        self._tasks = set()

    async def run(self):
        try:
            self.janus = await asyncio.wait_for(
                websockets.connect(self.janus_url, subprotocols=["janus-protocol"], ping_interval=None,
                                   max_size=None), JANUS_TIMEOUT)
        except (OSError, asyncio.TimeoutError, websockets.InvalidHandshake) as error:
            self.events("janus_unreachable", connection=self.number, reason=str(error))
            self.abort()
            return
        upward = asyncio.ensure_future(self._pump(self._client_to_janus()))
        downward = asyncio.ensure_future(self._pump(self._janus_to_client()))
        await asyncio.wait([upward, downward], return_when=asyncio.FIRST_COMPLETED)
        if not self.client.closed:
            # Janus went away: the client sees its gateway vanish, without a closing handshake.
            self.abort()
        await self.janus.close()
        upward.cancel()
        downward.cancel()
        for task in list(self._tasks):
            task.cancel()
        for push in list(self.pushes.values()):
            await self._end(push)
        self.pushes.clear()

    def abort(self):
        self.client.transport.abort()

    async def close(self, code=1000):
        await self.client.close(code)

    async def send_to_client(self, message):
        self.log.write(self.number, "gateway", message)
        try:
            await self.client.send(json.dumps(message))
        except websockets.ConnectionClosed:
            pass

    @staticmethod
    async def _pump(relay):
        try:
            await relay
        except websockets.ConnectionClosed:
            pass

    async def _client_to_janus(self):
        async for text in self.client:
            try:
                message = json.loads(text)
            except ValueError:
                self.log.write(self.number, "client", text=text)
                await self.janus.send(text)
                continue
            self.log.write(self.number, "client", message)
            if isinstance(message, dict) and isinstance(message.get("session_id"), int):
                self.session_id = message["session_id"]
            body = message.get("body") if isinstance(message, dict) else None
            if isinstance(body, dict):
                if message.get("janus") == "message" and body.get("request") == "configure" \
                        and "push_stream" in body:
                    self._spawn(self._push_request(message, body))
                    continue
                self._note_join(message, body)
                room = body.get("room")
                if isinstance(room, str) and DECIMAL.fullmatch(room) and int(room) < 1 << 64:
                    message["body"] = dict(body, room=int(room))
                    text = json.dumps(message)
            await self.janus.send(text)

    async def _janus_to_client(self):
        async for text in self.janus:
            try:
                message = json.loads(text)
            except ValueError:
                self.log.write(self.number, "janus", text=text)
                await self.client.send(text)
                continue
            if isinstance(message, dict):
                waiter = self._own.get(message.get("transaction"))
                if waiter is not None:
                    self.log.write(self.number, "janus", message)
                    if message.get("janus") != "ack" and not waiter.done():
                        waiter.set_result(message)
                    continue
                self._note_event(message)
            self.log.write(self.number, "janus", message)
            await self.client.send(text)

    def _note_join(self, message, body):
        if body.get("request") == "join" and body.get("ptype") == "publisher":
            room = body.get("room")
            if isinstance(room, str) and DECIMAL.fullmatch(room):
                room = int(room)
            self.publishers[message.get("handle_id")] = {"room": room, "id": None, "mid": None}

    def _note_event(self, message):
        if message.get("janus") == "success" and "session_id" not in message and "sender" not in message:
            session = message.get("data", {}).get("id") if isinstance(message.get("data"), dict) else None
            if isinstance(session, int):
                self.session_id = session
        publisher = self.publishers.get(message.get("sender"))
        if publisher is None or message.get("janus") != "event":
            return
        data = message.get("plugindata", {}).get("data", {})
        if data.get("videoroom") == "joined":
            publisher["id"] = data.get("id")
            publisher["room"] = data.get("room", publisher["room"])
        for stream in data.get("streams", []) if isinstance(data.get("streams"), list) else []:
            if isinstance(stream, dict) and stream.get("type") == "audio" and stream.get("mid") is not None:
                publisher["mid"] = stream["mid"]

    def _spawn(self, coroutine):
        task = asyncio.ensure_future(coroutine)
        self._tasks.add(task)
        task.add_done_callback(self._tasks.discard)

    async def _ask_janus(self, message):
        transaction = f"gw-{self.number}-{next(self._ids)}"
        waiter = asyncio.get_running_loop().create_future()
        self._own[transaction] = waiter
        message = dict(message, transaction=transaction)
        self.log.write(self.number, "front", message)
        try:
            await self.janus.send(json.dumps(message))
            return await asyncio.wait_for(waiter, JANUS_TIMEOUT)
        finally:
            self._own.pop(transaction, None)

    async def _push_request(self, message, body):
        session, handle = message.get("session_id"), message.get("handle_id")
        transaction = message.get("transaction")
        await self.send_to_client({"janus": "ack", "session_id": session, "transaction": transaction})
        async with self._push_lock:
            if body.get("push_stream") is True:
                data = await self._start_push(session, handle, body)
            else:
                await self._stop_push(session, handle)
                data = {"configured": "remove_ok"}
        self.events("push", connection=self.number, **data)
        reply = {"janus": "event", "session_id": session, "sender": handle, "transaction": transaction,
                 "plugindata": {"plugin": PLUGIN, "data": dict(videoroom="pushstream", **data)}}
        await self.send_to_client(reply)

    async def _start_push(self, session, handle, body):
        url, vol_type = body.get("ps_url"), body.get("volIndicateType")
        if not is_rtmp_url(url):
            return {"configured": "add_nok", "reason": "not an rtmp URL"}
        if not is_test_host(url):
            return {"configured": "send_fail", "reason": "not a loopback or 198.18.0.0/15 address"}
        publisher = self.publishers.get(handle)
        if publisher is None or publisher["id"] is None:
            return {"configured": "init_fail", "reason": "no publisher on this handle"}
        await self._stop_push(session, handle)
        # A push of a connection still going away (its Janus restarted) may hold the stream yet.
        earlier = self.pushes_by_url.get(url)
        if earlier is not None:
            await self._end(earlier)
        for attempt in range(1, PUSH_ATTEMPTS + 1):
            push = RtmpPush(url, self.workdir, f"push-{self.number}-{handle}-{attempt}")
            try:
                await push.start_receiver()
            except OSError as error:
                return {"configured": "init_fail", "reason": f"ffmpeg: {error}"}
            try:
                data = await self._forward_to(push, session, handle, publisher, vol_type)
            except asyncio.CancelledError:
                await push.stop()
                raise
            # The RTMP server lets go of a stream name once it has seen its last publisher's connection
            # close, which can come after that ffmpeg has ended: the name is then taken for a moment.
            if data["configured"] != "send_fail" or "Already publishing" not in data["reason"]:
                return data
            await asyncio.sleep(PUSH_RETRY_PAUSE)
        return data

    async def _forward_to(self, push, session, handle, publisher, vol_type):
        stream = {"port": push.port, "pt": PAYLOAD_TYPE}
        if publisher["mid"] is not None:
            stream["mid"] = publisher["mid"]
        request = {"request": "rtp_forward", "room": publisher["room"], "publisher_id": publisher["id"],
                   "host": FORWARD_HOST, "host_family": "ipv4", "streams": [stream]}
        try:
            reply = await self._ask_janus({"janus": "message", "session_id": session, "handle_id": handle,
                                           "body": request})
            forwarders = reply.get("plugindata", {}).get("data", {}).get("forwarders") or []
            push.stream_id = forwarders[0]["stream_id"]
        except (asyncio.TimeoutError, KeyError, IndexError, TypeError, websockets.ConnectionClosed):
            await push.stop()
            return {"configured": "init_fail", "reason": "Janus gave no RTP forwarder"}
        if not await push.wait_running(PUSH_START_TIMEOUT):
            await push.stop()
            await self._stop_forwarder(session, handle, publisher, push)
            return {"configured": "send_fail", "reason": push.log_tail()}
        self.pushes[handle] = push
        self.pushes_by_url[push.url] = push
        self._spawn(self._watch_push(session, handle, push))
        data = {"configured": "add_ok", "psUrl": push.url}
        if isinstance(vol_type, int) and not isinstance(vol_type, bool):
            data["psVolType"] = vol_type
        return data

    async def _stop_push(self, session, handle):
        push = self.pushes.pop(handle, None)
        if push is None:
            return
        # ffmpeg ends promptly on SIGTERM only while packets arrive, so it goes before the forwarder.
        await self._end(push)
        await self._stop_forwarder(session, handle, self.publishers.get(handle), push)

    async def _end(self, push):
        # Found by URL until its ffmpeg is gone: a new push to the same URL (a connection replacing this
        # one) waits for that instead of meeting the stream name still taken.
        await push.stop()
        if self.pushes_by_url.get(push.url) is push:
            del self.pushes_by_url[push.url]

    async def _stop_forwarder(self, session, handle, publisher, push):
        if publisher is None or push.stream_id is None:
            return
        request = {"request": "stop_rtp_forward", "room": publisher["room"], "publisher_id": publisher["id"],
                   "stream_id": push.stream_id}
        try:
            await self._ask_janus({"janus": "message", "session_id": session, "handle_id": handle,
                                   "body": request})
        except (asyncio.TimeoutError, websockets.ConnectionClosed):
            pass

    async def _watch_push(self, session, handle, push):
        await push.wait_ended()
        if self.pushes.get(handle) is not push:
            return
        del self.pushes[handle]
        await self._end(push)
        await self._stop_forwarder(session, handle, self.publishers.get(handle), push)
        data = {"configured": "send_fail", "reason": push.log_tail()}
        self.events("push", connection=self.number, **data)
        await self.send_to_client({"janus": "event", "session_id": session, "sender": handle,
                                   "plugindata": {"plugin": PLUGIN,
                                                  "data": dict(videoroom="pushstream", **data)}})
