#!/usr/bin/python3
"""A remote guest of a room, on an independent WebRTC stack (Debian's python3-aiortc 1.4).

It joins a Janus videoroom (directly, or through tools/gateway, which takes the room as a decimal string)
as a publisher sending a tone or a WAV file, subscribes to every other publisher of the room (or to one,
--feed) and records each feed to "<record-dir>/feed-<id>.wav" (mono, 48 kHz; "feed-<id>-2.wav" and so on
when the feed comes back). Everything runs on one asyncio loop; stdin is read on an executor thread. The
gateway is given (--url), or asked of the dispatch service before every connection (--dispatch), naming
the gateway hosts that failed since the last join as the SDK does.

Events go to stdout as JSON lines, each with "event" and "time" (wall clock, seconds):
  started, gateway {url} (the dispatch service's answer), joined {id, room}, published, sending {first_frame_time}, feed {id, display}, recording {id, file,
  first_sample_time}, feed_up {id}, feed_left {id}, muted, unmuted, pushstream {configured, ...} (the
  answer to a push command, or a change the gateway reports by itself),
  disconnected, left, vanished, error {reason}.
Commands, one a line on stdin: leave, vanish, mute, unmute, "push URL [TYPE]" and stop_push (the
gateway's push requests as the SDK sends them). End of stdin means leave (unless --no-stdin).
SIGTERM and SIGINT leave; SIGUSR1 vanishes: the guest exits at once without a leave or a hang-up (its
recordings complete). When the gateway goes away the guest fails, or with --rejoin SECONDS it joins
again, trying for that long. Exit status 0 after a leave or a vanish, 1 on failure.
"""

import argparse
import asyncio
import json
import os
import signal
import sys
import time

import websockets
from aiortc import RTCConfiguration, RTCIceServer, RTCPeerConnection, RTCSessionDescription

from audio_sources import ToneTrack, WavFileTrack
from dispatch_lookup import DispatchError, lookup_gateway
from janus_client import JanusClient, JanusError
from wav_recorder import WavRecorder

STEP_TIMEOUT = 20.0
ROOM_EXISTS = 427
PUSH_TIMEOUT = 60.0
REJOIN_PAUSE = 1.0
TURN_PASSWORD_VARIABLE = "TANDREL_GUEST_TURN_PASSWORD"
CONNECTION_ERRORS = (OSError, DispatchError, asyncio.TimeoutError, websockets.ConnectionClosed, websockets.InvalidHandshake)


def emit(event, **fields):
    print(json.dumps(dict(event=event, time=time.time(), **fields)), flush=True)


class Guest:
    def __init__(self, args):
        self.args = args
        self.room = int(args.room) if args.room_type == "number" else str(args.room)
        self.done = asyncio.Event()
        self.outcome = "leave"
        self.muted = False
        self.client = None
        self.publisher = None
        self.pc = None
        self.source = None
        self.id = None
        self.feeds = {}
        self.gateway_host = None
        self.failed_hosts = set()
        self._published = None
        self._tasks = set()

    def spawn(self, coroutine):
        task = asyncio.ensure_future(coroutine)
        self._tasks.add(task)
        task.add_done_callback(self._tasks.discard)
        return task

    def ice_config(self):
        servers = []
        if self.args.turn:
            servers.append(RTCIceServer(urls=self.args.turn, username=self.args.turn_user,
                                        credential=os.environ.get(TURN_PASSWORD_VARIABLE)))
        return RTCConfiguration(iceServers=servers)

    async def session(self):
        """One connection: join, publish, serve; "done" after a command, "closed" when the gateway went."""
        self.client, self.publisher, self.pc, self.id, self.feeds = None, None, None, None, {}
        self.client = JanusClient(await self.gateway_url())
        self._published = asyncio.Event()
        self.source = ToneTrack(self.args.tone) if self.args.wav is None else WavFileTrack(self.args.wav)
        self.source.muted = self.muted
        runner = self.spawn(self.run())
        done = self.spawn(self.done.wait())
        closed = self.spawn(self.client.closed.wait())
        try:
            await asyncio.wait([runner, done, closed], return_when=asyncio.FIRST_COMPLETED)
            if not self.done.is_set() and runner.done():
                if runner.exception() is not None:
                    raise runner.exception()
                await asyncio.wait([done, closed], return_when=asyncio.FIRST_COMPLETED)
            return "done" if self.done.is_set() else "closed"
        finally:
            for task in (runner, done, closed):
                task.cancel()

    async def gateway_url(self):
        if not self.args.dispatch:
            self.gateway_host = None
            return self.args.url
        loop = asyncio.get_running_loop()
        host, port = await loop.run_in_executor(None, lookup_gateway, self.args.dispatch, self.room,
                                                self.args.id, sorted(self.failed_hosts))
        self.gateway_host = host
        url = f"ws://{host}:{port}"
        emit("gateway", url=url)
        return url

    def gateway_failed(self):
        """The connection to the gateway failed or went: the next question names its host."""
        if self.gateway_host is not None:
            self.failed_hosts.add(self.gateway_host)

    async def run(self):
        await self.client.connect()
        self.publisher = await self.client.attach()
        self.publisher.on_event = self.on_publisher_event
        if not self.args.no_create:
            await self.create_room()
        body = {"request": "join", "ptype": "publisher", "room": self.room, "display": self.args.display}
        if self.args.id:
            body["id"] = self.args.id
        data, _ = await self.publisher.message(body)
        if data.get("videoroom") != "joined":
            raise JanusError(f"join refused: {data}")
        self.id = data["id"]
        self.failed_hosts.clear()
        emit("joined", id=self.id, room=str(self.room))
        self.on_publishers(data.get("publishers", []))
        await self.publish()
        await asyncio.wait_for(self._published.wait(), STEP_TIMEOUT)
        emit("published")

    async def create_room(self):
        try:
            request = {"request": "create", "room": self.room}
            if self.args.publishers:
                request["publishers"] = self.args.publishers
            await self.publisher.message(request)
        except JanusError as error:
            if error.code != ROOM_EXISTS:
                raise

    async def publish(self):
        self.pc = RTCPeerConnection(self.ice_config())
        self.pc.addTrack(self.source)
        await self.pc.setLocalDescription(await self.pc.createOffer())
        offer = {"type": self.pc.localDescription.type, "sdp": self.pc.localDescription.sdp}
        data, jsep = await self.publisher.message({"request": "configure", "audio": True, "video": False},
                                                  jsep=offer)
        if jsep is None:
            raise JanusError(f"configure gave no answer: {data}")
        await self.pc.setRemoteDescription(RTCSessionDescription(sdp=jsep["sdp"], type=jsep["type"]))
        self.spawn(self.report_sending(self.source))

    @staticmethod
    async def report_sending(source):
        while source.first_frame_time is None:
            await asyncio.sleep(0.01)
        emit("sending", first_frame_time=source.first_frame_time)

    def on_publisher_event(self, msg):
        if msg.get("janus") == "webrtcup":
            self._published.set()
            return
        data = msg.get("plugindata", {}).get("data", {})
        if data.get("videoroom") == "pushstream":
            emit("pushstream", **{k: v for k, v in data.items() if k != "videoroom"})
        self.on_publishers(data.get("publishers", []))
        for key in ("leaving", "unpublished"):
            feed = data.get(key)
            if isinstance(feed, int) and feed in self.feeds:
                self.spawn(self.drop_feed(feed))

    def on_publishers(self, publishers):
        if self.args.no_subscribe:
            return
        for entry in publishers:
            feed = entry.get("id")
            if self.args.feed and feed != self.args.feed:
                continue
            if isinstance(feed, int) and feed != self.id and feed not in self.feeds:
                self.feeds[feed] = {"handle": None, "pc": None, "recorder": None}
                self.spawn(self.subscribe(feed, entry.get("display", "")))

    def recording_path(self, feed):
        path = os.path.join(self.args.record_dir, f"feed-{feed}.wav")
        n = 1
        while os.path.exists(path):
            n += 1
            path = os.path.join(self.args.record_dir, f"feed-{feed}-{n}.wav")
        return path

    async def subscribe(self, feed, display):
        emit("feed", id=feed, display=display)
        entry = self.feeds[feed]
        try:
            entry["handle"] = handle = await self.client.attach()
            entry["pc"] = pc = RTCPeerConnection(self.ice_config())

            @pc.on("track")
            def on_track(track):
                if track.kind != "audio" or entry["recorder"] is not None:
                    return
                path = self.recording_path(feed)
                entry["recorder"] = WavRecorder(track, path)
                entry["recorder"].start(lambda r: emit("recording", id=feed, file=path,
                                                       first_sample_time=r.first_sample_time))

            def on_event(msg):
                if msg.get("janus") == "webrtcup":
                    emit("feed_up", id=feed)
            handle.on_event = on_event

            data, jsep = await handle.message({"request": "join", "ptype": "subscriber", "room": self.room,
                                               "streams": [{"feed": feed}]})
            if jsep is None:
                raise JanusError(f"no offer for feed {feed}: {data}")
            await pc.setRemoteDescription(RTCSessionDescription(sdp=jsep["sdp"], type=jsep["type"]))
            await pc.setLocalDescription(await pc.createAnswer())
            answer = {"type": pc.localDescription.type, "sdp": pc.localDescription.sdp}
            await handle.message({"request": "start", "room": self.room}, jsep=answer)
        except (JanusError, *CONNECTION_ERRORS) as error:
            if self.feeds.get(feed) is entry:
                emit("error", reason=f"subscribing to {feed}: {error}")
        if self.feeds.get(feed) is not entry:
            # The feed left (or the connection went) while this subscription was being set up.
            await self.close_feed(entry)

    async def drop_feed(self, feed):
        entry = self.feeds.pop(feed)
        emit("feed_left", id=feed)
        await self.close_feed(entry)
        if entry["handle"] is not None:
            self.client.forget(entry["handle"])
            try:
                await entry["handle"].detach()
            except (JanusError, *CONNECTION_ERRORS):
                pass

    @staticmethod
    async def close_feed(entry):
        if entry["recorder"] is not None:
            entry["recorder"].close()
        if entry["pc"] is not None:
            await entry["pc"].close()

    def close_recordings(self):
        for entry in self.feeds.values():
            if entry["recorder"] is not None:
                entry["recorder"].close()

    async def teardown(self):
        """Everything of the current connection, without a word to the gateway."""
        for entry in list(self.feeds.values()):
            await self.close_feed(entry)
        self.feeds = {}
        if self.pc is not None:
            await self.pc.close()
        if self.client is not None:
            await self.client.close()

    async def leave(self):
        if self.client is None:
            self.close_recordings()
            emit("left")
            return
        if not self.client.closed.is_set() and self.publisher is not None:
            try:
                await self.publisher.message({"request": "leave"}, timeout=5.0)
            except (JanusError, *CONNECTION_ERRORS):
                pass
        self.close_recordings()
        await self.client.destroy()
        await self.teardown()
        emit("left")

    async def push(self, words):
        """The gateway's push request, as the SDK sends it, on the publisher handle."""
        body = {"request": "configure", "push_stream": bool(words)}
        if words:
            body["ps_url"] = words[0]
            body["volIndicateType"] = int(words[1]) if len(words) > 1 else 0
        try:
            if self.publisher is None:
                raise JanusError("not joined")
            data, _ = await self.publisher.message(body, timeout=PUSH_TIMEOUT)
            emit("pushstream", **{k: v for k, v in data.items() if k != "videoroom"})
        except (JanusError, *CONNECTION_ERRORS) as error:
            emit("error", reason=f"push: {error}")

    def command(self, line):
        words = line.split()
        if not words:
            return
        if words[0] in ("leave", "vanish"):
            self.outcome = words[0]
            self.done.set()
        elif words[0] in ("push", "stop_push"):
            self.spawn(self.push(words[1:] if words[0] == "push" else []))
        elif words[0] in ("mute", "unmute"):
            self.muted = words[0] == "mute"
            if self.source is not None:
                self.source.muted = self.muted
            emit(words[0] + "d")
        else:
            emit("error", reason=f"unknown command: {line.strip()}")


async def read_commands(guest):
    loop = asyncio.get_running_loop()
    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        if not line:
            guest.command("leave")
            return
        guest.command(line)


def fail(guest, reason):
    emit("error", reason=reason)
    guest.close_recordings()
    os._exit(1)


async def main_async(args):
    guest = Guest(args)
    loop = asyncio.get_running_loop()
    for signum in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(signum, guest.command, "leave")
    loop.add_signal_handler(signal.SIGUSR1, guest.command, "vanish")
    if not args.no_stdin:
        guest.spawn(read_commands(guest))
    if args.leave_after:
        loop.call_later(args.leave_after, guest.command, "leave")
    rejoin_until = None
    while True:
        gateway_went = True
        try:
            outcome = await guest.session()
        except JanusError as error:
            fail(guest, str(error))
        except DispatchError as error:
            outcome, reason, gateway_went = "closed", str(error), False
        except CONNECTION_ERRORS as error:
            outcome = "closed"
            reason = str(error) or type(error).__name__
        else:
            reason = "the gateway closed the connection"
        if outcome == "done":
            break
        if gateway_went:
            guest.gateway_failed()
        if guest.id is not None:
            rejoin_until = None
        await guest.teardown()
        if not args.rejoin:
            fail(guest, reason)
        if rejoin_until is None:
            rejoin_until = time.monotonic() + args.rejoin
            emit("disconnected", reason=reason)
        if time.monotonic() > rejoin_until:
            fail(guest, f"could not join again: {reason}")
        try:
            await asyncio.wait_for(guest.done.wait(), REJOIN_PAUSE)
            break
        except asyncio.TimeoutError:
            pass
    if guest.outcome == "vanish":
        guest.close_recordings()
        emit("vanished")
        os._exit(0)
    await guest.leave()
    os._exit(0)


def parse_args(argv):
    parser = argparse.ArgumentParser(description="A remote guest of a Janus videoroom.")
    gateway = parser.add_mutually_exclusive_group(required=True)
    gateway.add_argument("--url", help="ws://host:port of the gateway front or of Janus")
    gateway.add_argument("--dispatch", metavar="URL",
                         help="ask this dispatch service (http://host:port) for the room's gateway")
    parser.add_argument("--room", required=True, help="room number")
    parser.add_argument("--room-type", choices=("string", "number"), default="string",
                        help="send the room as a decimal string (the front) or a number (plain Janus)")
    parser.add_argument("--display", default="guest")
    parser.add_argument("--id", type=int, default=0, help="publisher id to ask for (0: Janus chooses)")
    source = parser.add_mutually_exclusive_group()
    source.add_argument("--tone", type=float, default=440.0, help="send a sine tone of this frequency")
    source.add_argument("--wav", help="send this WAV file, looped")
    parser.add_argument("--record-dir", default=".", help="where feed-<id>.wav files go")
    parser.add_argument("--no-create", action="store_true", help="do not ask Janus to create the room")
    parser.add_argument("--publishers", type=int, default=0,
                        help="create the room for this many publishers (0: Janus's default of three)")
    parser.add_argument("--no-subscribe", action="store_true",
                        help="only publish (spares the machine when many guests fill a room)")
    parser.add_argument("--feed", type=int, default=0,
                        help="subscribe to this publisher id only (0: to every other publisher)")
    parser.add_argument("--turn", help="a turn: URL to gather relay candidates through")
    parser.add_argument("--turn-user", default=None,
                        help=f"TURN user; the password is read from ${TURN_PASSWORD_VARIABLE}")
    parser.add_argument("--rejoin", type=float, default=0.0, metavar="SECONDS",
                        help="when the gateway goes away, join again, trying for this long")
    parser.add_argument("--leave-after", type=float, default=None, help="leave after this many seconds")
    parser.add_argument("--no-stdin", action="store_true", help="take no commands from stdin")
    return parser.parse_args(argv)


def main():
    emit("started")
    args = parse_args(sys.argv[1:])
    os.makedirs(args.record_dir, exist_ok=True)
    asyncio.run(main_async(args))


if __name__ == "__main__":
    main()
