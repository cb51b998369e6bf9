"""The gateway front on its own: pass-through, the room rewrite, the record, control, push refusals.

Most cases run the front against a scripted Janus stand-in (so the exact texts on both sides can be
compared); the room and restart cases run it against the real Janus.
"""

import asyncio
import json
import unittest

import websockets

from peers_case import PeersCase, read_record
from raw_client import FakeJanus, RawClient

SESSION = 4242
HANDLE = 777


def message(body, transaction):
    return {"janus": "message", "body": body, "transaction": transaction, "session_id": SESSION,
            "handle_id": HANDLE}


class GatewayTest(PeersCase):
    def with_fake(self, scenario):
        async def run():
            fake = FakeJanus()
            await fake.start()
            gateway, ready = self.start_gateway(janus_url=fake.url)
            client = await RawClient.connect(ready["url"])
            try:
                await scenario(gateway, fake, client)
            finally:
                await client.close()
                await fake.stop()
        asyncio.run(run())
        return self

    def test_requests_pass_through_unchanged_but_a_decimal_room(self):
        join = {"request": "join", "ptype": "publisher", "display": "d"}
        cases = [  # (what the client sends, what Janus must get: None for the same text)
            ('{"janus":"keepalive","session_id":4242,"transaction":"k1"}', None),
            ('{ "janus" : "create",\n "transaction" : "c1" }', None),
            (json.dumps(message(dict(join, room="1234"), "j1")), message(dict(join, room=1234), "j1")),
            (json.dumps(message(dict(join, room="077"), "j2")), message(dict(join, room=77), "j2")),
            (json.dumps(message({"request": "start", "room": "9"}, "s1")),
             message({"request": "start", "room": 9}, "s1")),
            (json.dumps(message(dict(join, room="abc"), "j3")), None),
            (json.dumps(message(dict(join, room="-5"), "j4")), None),
            (json.dumps(message(dict(join, room="18446744073709551616"), "j5")), None),
            (json.dumps(message(dict(join, room=55), "j6")), None),
            (json.dumps({"janus": "trickle", "candidate": {"room": "12"}, "transaction": "t1"}), None),
            ("not json at all", None),
        ]

        async def scenario(_gateway, fake, client):
            for sent, expected in cases:
                with self.subTest(sent=sent):
                    await client.send(sent)
                    got = await fake.next_text()
                    if expected is None:
                        self.assertEqual(got, sent)
                    else:
                        self.assertEqual(json.loads(got), expected)
        self.with_fake(scenario)

    def test_replies_and_events_pass_through_unchanged(self):
        texts = [
            '{"janus":"success","transaction":"c1","data":{"id":4242}}',
            '{"janus": "event", "sender": 777, "plugindata": {"data": {"room": "1234"}}}',
            '{"janus":"ack","session_id":4242,"transaction":"x"}',
            '{"janus":"webrtcup","session_id":4242,"sender":777}',
            "[1, 2, 3]",
        ]

        async def scenario(_gateway, fake, client):
            await client.send('{"janus":"create","transaction":"c1"}')
            await fake.next_text()
            for text in texts:
                with self.subTest(text=text):
                    await fake.send(text)
                    self.assertEqual(await client.recv_text(), text)
        self.with_fake(scenario)

    def test_record_holds_every_message_as_seen(self):
        sent = message({"request": "join", "ptype": "publisher", "room": "31"}, "j1")
        reply = {"janus": "event", "sender": HANDLE, "transaction": "j1",
                 "plugindata": {"plugin": "janus.plugin.videoroom", "data": {"videoroom": "joined", "id": 5}}}
        state = {}

        async def scenario(gateway, fake, client):
            await client.send(sent)
            await fake.next_text()
            await fake.send(json.dumps(reply))
            await client.recv()
            state["record"] = gateway.record
        self.with_fake(scenario)
        lines = read_record(state["record"])
        self.assertEqual([(line["from"], line["message"]) for line in lines],
                         [("client", sent), ("janus", reply)])
        self.assertEqual({line["connection"] for line in lines}, {1})

    def test_push_refusals_and_remove_answered_by_the_front(self):
        start = {"request": "configure", "push_stream": True, "volIndicateType": 1}
        cases = [  # (body, "configured" expected)
            (dict(start, ps_url="http://198.18.0.1/live/a"), "add_nok"),
            (dict(start, ps_url="-f rtmp://x"), "add_nok"),
            (dict(start, ps_url="rtmp:// 198.18.0.1/live/a"), "add_nok"),
            (dict(start, ps_url=5), "add_nok"),
            (dict(start, ps_url="rtmp://example.com/live/a"), "send_fail"),
            (dict(start, ps_url="rtmp://192.0.2.1/live/a"), "send_fail"),
            (dict(start, ps_url="rtmp://198.18.0.1:1/live/a"), "init_fail"),
            ({"request": "configure", "push_stream": False}, "remove_ok"),
        ]

        async def scenario(_gateway, fake, client):
            for n, (body, configured) in enumerate(cases):
                with self.subTest(body=body):
                    transaction = f"p{n}"
                    await client.send(message(body, transaction))
                    ack = await client.recv()
                    self.assertEqual(ack, {"janus": "ack", "session_id": SESSION, "transaction": transaction})
                    event = await client.recv()
                    self.assertEqual(
                        (event["janus"], event["sender"], event["session_id"], event["transaction"]),
                        ("event", HANDLE, SESSION, transaction))
                    data = event["plugindata"]["data"]
                    self.assertEqual((event["plugindata"]["plugin"], data["videoroom"], data["configured"]),
                                     ("janus.plugin.videoroom", "pushstream", configured))
            await client.send('{"janus":"keepalive","transaction":"last"}')
            self.assertEqual(json.loads(await fake.next_text())["transaction"], "last")
        self.with_fake(scenario)

    def test_kick_and_drop(self):
        async def scenario(gateway, fake, client):
            await client.send(message({"request": "configure", "audio": True}, "m1"))
            await fake.next_text()
            gateway.send("kick 1")
            self.assertEqual(await client.recv(), {"janus": "being_kicked", "session_id": SESSION})
            gateway.send("drop 1")
            self.assertEqual(await client.wait_closed(), 1006)
            await asyncio.wait_for(fake.closed.wait(), 15)
            fake.closed.clear()
            second = await RawClient.connect(gateway_url(gateway))
            gateway.send("drop all close")
            self.assertEqual(await second.wait_closed(), 1000)
            await asyncio.wait_for(fake.closed.wait(), 15)
        self.with_fake(scenario)

    def test_room_as_string_reaches_janus_as_number(self):
        gateway, ready = self.start_gateway()

        async def run():
            for url, room, created in ((ready["url"], "4321", 4321), (ready["url"], "077", 77),
                                       (ready["janus_url"], "4322", None)):
                with self.subTest(url=url, room=room):
                    client = await RawClient.connect(url)
                    session = (await client.request({"janus": "create", "transaction": "c"}))["data"]["id"]
                    handle = (await client.request({"janus": "attach", "plugin": "janus.plugin.videoroom",
                                                    "session_id": session, "transaction": "a"}))["data"]["id"]
                    base = {"janus": "message", "session_id": session, "handle_id": handle}
                    reply = await client.request(dict(base, body={"request": "create", "room": room},
                                                      transaction="r"))
                    data = reply["plugindata"]["data"]
                    if created is None:
                        self.assertIn("error_code", data)
                    else:
                        self.assertEqual((data["videoroom"], data["room"]), ("created", created))
                        join = {"request": "join", "ptype": "publisher", "room": room, "display": "raw"}
                        joined = await client.request(dict(base, body=join, transaction="j"))
                        data = joined["plugindata"]["data"]
                        self.assertEqual((data["videoroom"], data["room"]), ("joined", created))
                    await client.close()
        asyncio.run(run())

    def test_janus_killed_and_started_again(self):
        gateway, ready = self.start_gateway()

        async def run():
            client = await RawClient.connect(ready["url"])
            await client.request({"janus": "create", "transaction": "c"})
            gateway.send("kill_janus")
            gateway.wait_for("done", timeout=15, command="kill_janus")
            self.assertEqual(await client.wait_closed(), 1006)
            with self.assertRaises(websockets.InvalidStatusCode) as refused:
                await RawClient.connect(ready["url"])
            self.assertEqual(refused.exception.status_code, 502)
            gateway.send("start_janus")
            gateway.wait_for("done", timeout=20, command="start_janus")
            again = await RawClient.connect(ready["url"])
            reply = await again.request({"janus": "create", "transaction": "c2"})
            self.assertEqual(reply["janus"], "success")
            # Commands run in order: a restart sent at once after the kill still leaves Janus up.
            gateway.send("kill_janus")
            gateway.send("start_janus")
            self.assertEqual(await again.wait_closed(), 1006)
            gateway.wait_for_nth("done", 3, timeout=20)
            self.assertEqual([e["command"] for e in gateway.find("done")],
                             ["kill_janus", "start_janus", "kill_janus", "start_janus"])
            third = await RawClient.connect(ready["url"])
            created = await third.request({"janus": "create", "transaction": "c3"})
            self.assertEqual(created["janus"], "success")
            await third.close()
        asyncio.run(run())


def gateway_url(gateway):
    return gateway.find("ready")[0]["url"]


if __name__ == "__main__":
    unittest.main()
