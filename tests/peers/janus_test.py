"""The private Janus of janus_runner: only the WebSocket transport and the videoroom plugin, numeric
room ids, no preconfigured rooms, a bounded stop."""

import asyncio
import time
import unittest

from peers_case import ADDRESS, IFACE, PeersCase
from raw_client import RawClient

# tools/gateway, put on the path by peers_case
from janus_runner import JanusRunner


class JanusTest(PeersCase):
    def setUp(self):
        super().setUp()
        self.janus = JanusRunner(ADDRESS, IFACE)
        self.janus.start()
        self.addCleanup(self.janus.close)

    def test_loads_only_the_websocket_transport_and_the_videoroom(self):
        async def run():
            client = await RawClient.connect(self.janus.url)
            info = await client.request({"janus": "info", "transaction": "i"})
            session = (await client.request({"janus": "create", "transaction": "c"}))["data"]["id"]
            refused = await client.request({"janus": "attach", "plugin": "janus.plugin.echotest",
                                            "session_id": session, "transaction": "a"})
            await client.close()
            return info, refused
        info, refused = asyncio.run(run())
        self.assertEqual(sorted(info["plugins"]), ["janus.plugin.videoroom"])
        self.assertEqual(sorted(info["transports"]), ["janus.transport.websockets"])
        self.assertEqual((refused["janus"], refused["error"]["code"]), ("error", 460))

    def test_no_rooms_and_numeric_room_ids(self):
        async def run():
            client = await RawClient.connect(self.janus.url)
            session = (await client.request({"janus": "create", "transaction": "c"}))["data"]["id"]
            handle = (await client.request({"janus": "attach", "plugin": "janus.plugin.videoroom",
                                            "session_id": session, "transaction": "a"}))["data"]["id"]
            base = {"janus": "message", "session_id": session, "handle_id": handle}
            rooms = await client.request(dict(base, body={"request": "list"}, transaction="l"))
            create = {"request": "create", "room": 1234}
            created = await client.request(dict(base, body=create, transaction="n"))
            again = await client.request(dict(base, body=create, transaction="m"))
            text = await client.request(dict(base, body=dict(create, room="99"), transaction="s"))
            await client.close()
            return [r["plugindata"]["data"] for r in (rooms, created, again, text)]
        rooms, created, again, text = asyncio.run(run())
        self.assertEqual(rooms["list"], [])
        self.assertEqual((created["videoroom"], created["room"]), ("created", 1234))
        self.assertEqual(again["error_code"], 427)
        self.assertIn("error_code", text)

    def test_stop_is_bounded_and_start_comes_back_on_the_same_port(self):
        port = self.janus.port
        began = time.monotonic()
        self.janus.stop()
        self.assertLess(time.monotonic() - began, 6.0)
        self.assertFalse(self.janus.running())
        self.janus.start()
        self.assertEqual(self.janus.port, port)
        self.assertTrue(self.janus.running())


if __name__ == "__main__":
    unittest.main()
