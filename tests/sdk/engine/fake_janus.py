#!/usr/bin/python3
"""A scripted stand-in for the in-house Janus gateway, for the engine's signalling-level tests.

Listens for WebSocket connections (subprotocol "janus-protocol") on 127.0.0.1, on a free port that it
prints as "PORTS <port>" once it listens. It answers the session, attach, videoroom create and join,
configure, keepalive and trickle requests the way the gateway does, without media: a publisher's
configure with a jsep is answered with an event and then "webrtcup" for that handle. Push requests
(configure with "push_stream") are answered with "pushstream" events. Every message received is
appended to the record file as one JSON line.

Commands, one per line on stdin: "kick" sends "being_kicked" on every connection, "drop" closes every
connection, "hostile" sends every connection a run of input a broken gateway could send (text that is
not JSON, JSON of the wrong shape, replies to transactions nobody asked for or answered already) and
prints "hostile_sent", "huge" sends one 10 MiB event and prints "huge_sent", "quit" ends the program.
"""

import argparse
import asyncio
import itertools
import json
import sys

import websockets

PLUGIN = "janus.plugin.videoroom"


class Gateway:
    def __init__(self, args):
        self.args = args
        self.ids = itertools.count(1000)
        self.connections = set()
        # Per connection: the session, the first handle attached (the publisher's) and the answered
        # session create, for hostile input that names them.
        self.sessions = {}

    def record(self, message):
        with open(self.args.record, "a", encoding="utf-8") as out:
            out.write(json.dumps(message, sort_keys=True) + "\n")

    async def serve(self, ws, _path=None):
        self.connections.add(ws)
        state = self.sessions.setdefault(ws, {})
        try:
            async for text in ws:
                message = json.loads(text)
                self.record(message)
                for reply in self.replies(message):
                    if message.get("janus") == "create":
                        state.update(session=reply["data"]["id"], create=message.get("transaction"))
                    elif message.get("janus") == "attach":
                        state.setdefault("handle", reply["data"]["id"])
                    await ws.send(json.dumps(reply))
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

    def replies(self, m):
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
                    "id": self.args.confirm_id or body.get("id", next(self.ids)), "publishers": []}
            if self.args.same_uid_destroyed:
                data["sameUidPubDestroyed"] = "yes"
            return [ack, event(data)]
        if request == "configure" and "push_stream" in body:
            if not body["push_stream"]:
                return [ack, event({"videoroom": "pushstream", "configured": "remove_ok"})]
            url = str(body.get("ps_url", ""))
            outcome = "add_ok" if url.startswith("rtmp://") else "add_nok"
            return [ack, event({"videoroom": "pushstream", "configured": outcome})]
        if request == "configure" and "jsep" in m:
            return [ack, event({"videoroom": "event", "configured": "ok"}),
                    {"janus": "webrtcup", "session_id": session, "sender": handle}]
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
