#!/usr/bin/python3
"""A scripted stand-in for the in-house Janus gateway, for the engine's signalling-level tests.

Listens for WebSocket connections (subprotocol "janus-protocol") on 127.0.0.1, on a free port that it
prints as "PORTS <port>" once it listens. It answers the session, attach, videoroom create and join,
configure, keepalive and trickle requests the way the gateway does, without media: a publisher's
configure with a jsep is answered with an event and then "webrtcup" for that handle. Other publishers
(--publishers) are listed in "joined" and, with --announce-again, once more in an event; a subscriber's
join is answered with an offer, its "start" with an event and "webrtcup". With --no-media no
"webrtcup" is sent, and with --drop-when-configured the gateway closes a connection once its publisher
configured and every subscriber started. Push requests (configure with "push_stream") are answered
with "pushstream" events. Every message received is appended to the record file as one JSON line.

Commands, one per line on stdin: "kick" sends "being_kicked" on every connection, "drop" closes every
connection, "hostile" sends every connection a run of input a broken gateway could send (text that is
not JSON, JSON of the wrong shape, replies to transactions nobody asked for or answered already) and
prints "hostile_sent", "huge" sends one 10 MiB event and prints "huge_sent", "quit" ends the program.
"""

import argparse
import asyncio
import itertools
import json
import secrets
import sys

import websockets

PLUGIN = "janus.plugin.videoroom"


def audio_offer():
    """A send-only Opus offer, as Janus sends a subscriber; its media never flows."""
    fingerprint = ":".join(f"{b:02X}" for b in secrets.token_bytes(32))
    lines = ["v=0", "o=- 1 1 IN IP4 127.0.0.1", "s=-", "t=0 0", "a=group:BUNDLE 0",
             "m=audio 9 UDP/TLS/RTP/SAVPF 111", "c=IN IP4 127.0.0.1", "a=ice-ufrag:fakejanus",
             "a=ice-pwd:" + secrets.token_hex(12), "a=fingerprint:sha-256 " + fingerprint,
             "a=setup:actpass", "a=mid:0", "a=sendonly", "a=rtcp-mux", "a=rtpmap:111 opus/48000/2",
             "a=ssrc:4242 cname:fakejanus"]
    return "\r\n".join(lines) + "\r\n"


class Gateway:
    def __init__(self, args):
        self.args = args
        self.ids = itertools.count(1000)
        self.connections = set()
        # Per connection: the session, the first handle attached (the publisher's) and the answered
        # session create, for hostile input that names them; whether its publisher configured and how
        # many subscribers started.
        self.sessions = {}

    def record(self, message):
        with open(self.args.record, "a", encoding="utf-8") as out:
            out.write(json.dumps(message, sort_keys=True) + "\n")

    async def serve(self, ws, _path=None):
        self.connections.add(ws)
        state = self.sessions.setdefault(ws, {"configured": False, "started": 0})
        try:
            async for text in ws:
                message = json.loads(text)
                self.record(message)
                for reply in self.replies(message, state):
                    if message.get("janus") == "create":
                        state.update(session=reply["data"]["id"], create=message.get("transaction"))
                    elif message.get("janus") == "attach":
                        state.setdefault("handle", reply["data"]["id"])
                    await ws.send(json.dumps(reply))
                if (self.args.drop_when_configured and state["configured"]
                        and state["started"] >= len(self.publishers())):
                    await ws.close()
        except websockets.ConnectionClosed:
            pass
        finally:
            self.connections.discard(ws)
            self.sessions.pop(ws, None)

    def hostile(self, ws):
        state = self.sessions.get(ws, {})
        s = state.get("session", 0)
        h = state.get("handle", 0)
        videoroom = lambda data, **extra: json.dumps(dict(
            {"janus": "event", "session_id": s, "sender": h, "plugindata": {"plugin": PLUGIN, "data": data}},
            **extra))
        return [
            '{"janus":"event","session_id":',
            "not json at all",
            "[" * 100000 + "]" * 100000,
            "[]", '"text"', "null", "42", "{}",
            '{"janus":["event"]}',
            '{"janus":"success","transaction":7,"data":{"id":1}}',
            json.dumps({"janus": "event", "sender": "not a number"}),
            json.dumps({"janus": "event", "sender": -1}),
            json.dumps({"janus": "webrtcup", "sender": 123456789}),
            json.dumps({"janus": "event", "session_id": s, "sender": h, "plugindata": "data"}),
            videoroom([1, 2]),
            videoroom({"videoroom": ["joined"], "publishers": {"id": 1}, "leaving": "everyone"}),
            videoroom({"publishers": [None, 1, "x", {"id": -5, "display": 5}, {"id": 1e300, "display": "a"},
                                      {"id": "9", "display": None}]}),
            videoroom({"videoroom": "pushstream", "configured": {"add_ok": 1}, "psUrl": [], "psVolType": "x"}),
            videoroom({"videoroom": "event"}, jsep={"type": 5, "sdp": ["v=0"]}),
            videoroom({"error": 5, "error_code": "x"}, transaction=["x"]),
            # Replies to transactions nobody is waiting for.
            json.dumps({"janus": "success", "transaction": "nosuchtx0001", "data": {"id": 1}}),
            json.dumps({"janus": "error", "transaction": "nosuchtx0002", "error": {"code": 458}}),
            videoroom({"error": "no such room", "error_code": 426}, transaction="nosuchtx0003"),
            json.dumps({"janus": "success", "transaction": state.get("create"), "data": {"id": 999999}}),
        ]

    def huge(self, ws):
        state = self.sessions.get(ws, {})
        padding = "a" * (10 * 1024 * 1024)
        return [json.dumps({"janus": "event", "session_id": state.get("session", 0),
                            "sender": state.get("handle", 0),
                            "plugindata": {"plugin": PLUGIN, "data": {"videoroom": "event", "padding": padding}}})]

    def publishers(self):
        return [int(p) for p in self.args.publishers.split(",") if p]

    def publisher_list(self):
        return [{"id": p, "display": f"guest-{p}"} for p in self.publishers()]

    def replies(self, m, state):
        janus = m.get("janus")
        tx = m.get("transaction")
        session = m.get("session_id")
        handle = m.get("handle_id")
        if janus == "create":
            return [{"janus": "success", "transaction": tx, "data": {"id": next(self.ids)}}]
        if janus == "attach":
            return [{"janus": "success", "session_id": session, "transaction": tx,
                     "data": {"id": next(self.ids)}}]
        if janus in ("keepalive", "trickle"):
            return [{"janus": "ack", "session_id": session, "transaction": tx}]
        if janus in ("detach", "destroy"):
            return [{"janus": "success", "session_id": session, "transaction": tx}]
        if janus != "message":
            return []
        body = m.get("body", {})
        request = body.get("request")

        def event(data, extra=None):
            reply = {"janus": "event", "session_id": session, "sender": handle, "transaction": tx,
                     "plugindata": {"plugin": PLUGIN, "data": data}}
            reply.update(extra or {})
            return reply

        ack = {"janus": "ack", "session_id": session, "transaction": tx}
        room_text = str(body.get("room", ""))
        room_number = int(room_text) if room_text.isdigit() else 0
        if request == "create":
            room = room_number + (1 if self.args.mismatch_room else 0)
            return [{"janus": "success", "session_id": session, "sender": handle, "transaction": tx,
                     "plugindata": {"plugin": PLUGIN, "data": {"videoroom": "created", "room": room}}}]
        if request == "join" and body.get("ptype") == "publisher":
            data = {"videoroom": "joined", "room": room_number, "private_id": 7,
                    "id": self.args.confirm_id or body.get("id", next(self.ids)),
                    "publishers": self.publisher_list()}
            if self.args.same_uid_destroyed:
                data["sameUidPubDestroyed"] = "yes"
            replies = [ack, event(data)]
            if self.args.announce_again:
                replies.append({"janus": "event", "session_id": session, "sender": handle,
                                "plugindata": {"plugin": PLUGIN, "data": {
                                    "videoroom": "event", "room": room_number,
                                    "publishers": self.publisher_list()}}})
            return replies
        if request == "join" and body.get("ptype") == "subscriber":
            data = {"videoroom": "attached", "room": room_number, "id": body.get("feed")}
            return [ack, event(data, {"jsep": {"type": "offer", "sdp": audio_offer()}})]
        if request == "start":
            state["started"] += 1
            replies = [ack, event({"videoroom": "event", "started": "ok"})]
            if not self.args.no_media:
                replies.append({"janus": "webrtcup", "session_id": session, "sender": handle})
            return replies
        if request == "configure" and "push_stream" in body:
            if not body["push_stream"]:
                return [ack, event({"videoroom": "pushstream", "configured": "remove_ok"})]
            url = str(body.get("ps_url", ""))
            outcome = "add_ok" if url.startswith("rtmp://") else "add_nok"
            return [ack, event({"videoroom": "pushstream", "configured": outcome})]
        if request == "configure" and "jsep" in m:
            state["configured"] = True
            replies = [ack, event({"videoroom": "event", "configured": "ok"})]
            if not self.args.no_media:
                replies.append({"janus": "webrtcup", "session_id": session, "sender": handle})
            return replies
        return [ack]

    async def commands(self):
        loop = asyncio.get_running_loop()
        reader = asyncio.StreamReader()
        await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
        while True:
            line = (await reader.readline()).decode().strip()
            if line in ("", "quit"):
                return
            for ws in list(self.connections):
                try:
                    if line == "kick":
                        await ws.send(json.dumps({"janus": "being_kicked", "session_id": 0}))
                    elif line == "drop":
                        await ws.close()
                    elif line in ("hostile", "huge"):
                        for text in (self.hostile(ws) if line == "hostile" else self.huge(ws)):
                            await ws.send(text)
                except websockets.ConnectionClosed:
                    pass
            if line in ("hostile", "huge"):
                print(f"{line}_sent", flush=True)


async def main():
    parser = argparse.ArgumentParser(description="scripted Janus gateway stand-in")
    parser.add_argument("--record", required=True, help="file receiving every message as a JSON line")
    parser.add_argument("--confirm-id", type=int, default=0, help="publisher id the join confirms")
    parser.add_argument("--mismatch-room", action="store_true", help="create replies name another room")
    parser.add_argument("--same-uid-destroyed", action="store_true", help="joined says a same-id publisher went")
    parser.add_argument("--publishers", default="", help="ids of other publishers in the room, comma-separated")
    parser.add_argument("--announce-again", action="store_true", help="list the publishers in an event too")
    parser.add_argument("--no-media", action="store_true", help="never send webrtcup")
    parser.add_argument("--drop-when-configured", action="store_true",
                        help="close a connection once its publisher configured and subscribers started")
    parser.add_argument("--lifetime", type=float, default=120.0, help="seconds before it ends by itself")
    args = parser.parse_args()
    gateway = Gateway(args)
    async with websockets.serve(gateway.serve, "127.0.0.1", 0, subprotocols=["janus-protocol"]) as server:
        port = next(iter(server.sockets)).getsockname()[1]
        print(f"PORTS {port}", flush=True)
        try:
            await asyncio.wait_for(gateway.commands(), args.lifetime)
        except asyncio.TimeoutError:
            pass


if __name__ == "__main__":
    asyncio.run(main())
