#!/usr/bin/python3
"""A remote guest of a room, on an independent WebRTC stack (Debian's python3-aiortc 1.4).

It joins a Janus videoroom (directly, or through tools/gateway, which takes the room as a decimal string)
as a publisher sending a tone or a WAV file, subscribes to every other publisher of the room and records
each feed to "<record-dir>/feed-<id>.wav" (mono, 48 kHz). Everything runs on one asyncio loop.

Events go to stdout as JSON lines, each with "event" and "time" (wall clock, seconds):
  joined {id, room}, published, sending {time of the first frame}, feed {id, display}, recording {id, file,
  first_sample_time}, feed_up {id}, feed_left {id}, left, vanished, error {reason}.
Commands, one a line on stdin: leave, vanish, mute, unmute, "push URL [TYPE]" and stop_push (the
gateway's push requests as the SDK sends them; the outcome is printed as a pushstream event). End of stdin means leave (unless --no-stdin).
SIGTERM and SIGINT leave; SIGUSR1 vanishes: the guest exits at once without a leave or a hang-up, its
recordings complete. Exit status 0 after a leave or a vanish, 1 on failure.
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
from janus_client import JanusClient, JanusError
from wav_recorder import WavRecorder

STEP_TIMEOUT = 20.0
ROOM_EXISTS = 427
PUSH_TIMEOUT = 60.0
TURN_PASSWORD_VARIABLE = "TANDREL_GUEST_TURN_PASSWORD"


def emit(event, **fields):
    print(json.dumps(dict(event=event, time=time.time(), **fields)), flush=True)


class Guest:
    def __init__(self, args):
        self.args = args
        self.room = int(args.room) if args.room_type == "number" else str(args.room)
        self.client = JanusClient(args.url)
        self.publisher = None
        self.pc = None
        self.source = ToneTrack(args.tone) if args.wav is None else WavFileTrack(args.wav)
        self.id = None
        self.feeds = {}
        self.done = asyncio.Event()
        self.outcome = "leave"
        self._published = asyncio.Event()

    def ice_config(self):
        servers = []
        if self.args.turn:
            servers.append(RTCIceServer(urls=self.args.turn, username=self.args.turn_user,
                                        credential=os.environ.get(TURN_PASSWORD_VARIABLE)))
        return RTCConfiguration(iceServers=servers)

    async def run(self):
        await self.client.connect()
        self.publisher = await self.client.attach()
        self.publisher.on_event = self.on_publisher_event
        if not self.args.no_create:
            await self._create_room()
        body = {"request": "join", "ptype": "publisher", "room": self.room, "display": self.args.display}
        if self.args.id:
            body["id"] = self.args.id
        data, _ = await self.publisher.message(body)
        if data.get("videoroom") != "joined":
            raise JanusError(f"join refused: {data}")
        self.id = data["id"]
        emit("joined", id=self.id, room=str(self.room))
        self.on_publishers(data.get("publishers", []))
        await self.publish()
        await asyncio.wait_for(self._published.wait(), STEP_TIMEOUT)
        emit("published")

    async def _create_room(self):
        try:
            await self.publisher.message({"request": "create", "room": self.room})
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
        asyncio.ensure_future(self._report_sending())

    async def _report_sending(self):
        while self.source.first_frame_time is None:
            await asyncio.sleep(0.01)
        emit("sending", first_frame_time=self.source.first_frame_time)

    def on_publisher_event(self, msg):
        if msg.get("janus") == "webrtcup":
            self._published.set()
            return
        data = msg.get("plugindata", {}).get("data", {})
        self.on_publishers(data.get("publishers", []))
        for key in ("leaving", "unpublished"):
            feed = data.get(key)
            if isinstance(feed, int) and feed in self.feeds:
                asyncio.ensure_future(self.drop_feed(feed))

    def on_publishers(self, publishers):
        for entry in publishers:
            feed = entry.get("id")
            if isinstance(feed, int) and feed != self.id and feed not in self.feeds:
                self.feeds[feed] = None
                asyncio.ensure_future(self.subscribe(feed, entry.get("display", "")))

    async def subscribe(self, feed, display):
        emit("feed", id=feed, display=display)
        try:
            handle = await self.client.attach()
            pc = RTCPeerConnection(self.ice_config())
            self.feeds[feed] = {"handle": handle, "pc": pc, "recorder": None}

            @pc.on("track")
            def on_track(track):
                if track.kind != "audio":
                    return
                path = os.path.join(self.args.record_dir, f"feed-{feed}.wav")
                recorder = WavRecorder(track, path)
                self.feeds[feed]["recorder"] = recorder
                recorder.start(lambda r: emit("recording", id=feed, file=path,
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
        except (JanusError, asyncio.TimeoutError) as error:
            emit("error", reason=f"subscribing to {feed}: {error}")

    async def drop_feed(self, feed):
        entry = self.feeds.pop(feed, None)
        emit("feed_left", id=feed)
        if not entry:
            return
        if entry["recorder"]:
            entry["recorder"].close()
        await entry["pc"].close()
        self.client.forget(entry["handle"])
        try:
            await entry["handle"].detach()
        except Exception:
            pass

    async def push(self, words):
        """The gateway's push request, as the SDK sends it, on the publisher handle."""
        body = {"request": "configure", "push_stream": bool(words)}
        if words:
            body["ps_url"] = words[0]
            body["volIndicateType"] = int(words[1]) if len(words) > 1 else 0
        try:
            data, _ = await self.publisher.message(body, timeout=PUSH_TIMEOUT)
            emit("pushstream", **{k: v for k, v in data.items() if k != "videoroom"})
        except (JanusError, asyncio.TimeoutError, websockets.ConnectionClosed) as error:
            emit("error", reason=f"push: {error}")

    def close_recordings(self):
        for entry in self.feeds.values():
            if entry and entry["recorder"]:
                entry["recorder"].close()

    async def leave(self):
        if not self.client.closed.is_set() and self.publisher is not None:
            try:
                await self.publisher.message({"request": "leave"}, timeout=5.0)
            except Exception:
                pass
        self.close_recordings()
        for entry in list(self.feeds.values()):
            if entry:
                await entry["pc"].close()
        if self.pc is not None:
            await self.pc.close()
        await self.client.destroy()
        await self.client.close()
        emit("left")

    def command(self, word):
        word = word.strip()
        if word in ("leave", "vanish"):
            self.outcome = word
            self.done.set()
        elif word.startswith("push ") or word == "stop_push":
            asyncio.ensure_future(self.push(word.split()[1:]))
        elif word in ("mute", "unmute"):
            self.source.muted = word == "mute"
            emit(word + "d")
        elif word:
            emit("error", reason=f"unknown command: {word}")


async def read_commands(guest):
    loop = asyncio.get_running_loop()
    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        if not line:
            guest.command("leave")
            return
        guest.command(line)


async def main_async(args):
    guest = Guest(args)
    loop = asyncio.get_running_loop()
    for signum in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(signum, guest.command, "leave")
    loop.add_signal_handler(signal.SIGUSR1, guest.command, "vanish")
    if not args.no_stdin:
        asyncio.ensure_future(read_commands(guest))
    if args.leave_after:
        loop.call_later(args.leave_after, guest.command, "leave")
    try:
        runner = asyncio.ensure_future(guest.run())
        finished = asyncio.ensure_future(guest.done.wait())
        closed = asyncio.ensure_future(guest.client.closed.wait())
        await asyncio.wait([runner, finished, closed], return_when=asyncio.FIRST_COMPLETED)
        if runner.done() and runner.exception():
            raise runner.exception()
        if not guest.done.is_set():
            await asyncio.wait([finished, closed], return_when=asyncio.FIRST_COMPLETED)
        if not guest.done.is_set():
            raise JanusError("the gateway closed the connection")
    except (JanusError, asyncio.TimeoutError, OSError) as error:
        emit("error", reason=str(error) or type(error).__name__)
        guest.close_recordings()
        os._exit(1)
    if guest.outcome == "vanish":
        guest.close_recordings()
        emit("vanished")
        os._exit(0)
    await guest.leave()
    os._exit(0)


def parse_args(argv):
    parser = argparse.ArgumentParser(description="A remote guest of a Janus videoroom.")
    parser.add_argument("--url", required=True, help="ws://host:port of the gateway front or of Janus")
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
    parser.add_argument("--turn", help="a turn: URL to gather relay candidates through")
    parser.add_argument("--turn-user", default=None,
                        help=f"TURN user; the password is read from ${TURN_PASSWORD_VARIABLE}")
    parser.add_argument("--leave-after", type=float, default=None, help="leave after this many seconds")
    parser.add_argument("--no-stdin", action="store_true", help="take no commands from stdin")
    return parser.parse_args(argv)


def main():
    args = parse_args(sys.argv[1:])
    os.makedirs(args.record_dir, exist_ok=True)
    asyncio.run(main_async(args))


if __name__ == "__main__":
    main()
