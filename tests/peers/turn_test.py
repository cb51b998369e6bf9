"""The coturn launcher: aiortc gathers relay candidates through it over UDP and TCP, and a wrong
password is refused."""

import asyncio
import unittest

from aioice.stun import TransactionFailed
from aiortc import RTCConfiguration, RTCIceServer, RTCPeerConnection

from peers_case import ADDRESS, PeersCase, read_record

# tools/gateway, put on the path by peers_case
from turn_server import TurnServer

USER = "quexon"
PASSWORD = "turn-test-password"


async def gather(url, password):
    pc = RTCPeerConnection(RTCConfiguration(iceServers=[RTCIceServer(urls=url, username=USER,
                                                                     credential=password)]))
    try:
        pc.addTransceiver("audio")
        await asyncio.wait_for(pc.setLocalDescription(await pc.createOffer()), 30)
        return [line for line in pc.localDescription.sdp.splitlines() if line.startswith("a=candidate:")]
    finally:
        await pc.close()


class TurnTest(PeersCase):
    def setUp(self):
        super().setUp()
        self.turn = TurnServer(ADDRESS, USER, PASSWORD)
        self.turn.start()
        self.addCleanup(self.turn.close)

    def test_relay_candidates_through_coturn(self):
        self.assertEqual(self.turn.urls(), [f"turn:{ADDRESS}:{self.turn.port}?transport=udp",
                                            f"turn:{ADDRESS}:{self.turn.port}?transport=tcp"])
        for url in self.turn.urls():
            with self.subTest(url=url):
                relays = [c.split() for c in asyncio.run(gather(url, PASSWORD)) if " typ relay " in c]
                self.assertEqual(len(relays), 1)
                self.assertEqual(relays[0][4], ADDRESS)

    def test_wrong_password_is_refused(self):
        with self.assertRaises(TransactionFailed) as refused:
            asyncio.run(gather(self.turn.urls()[0], "not-the-password"))
        self.assertEqual(refused.exception.response.attributes["ERROR-CODE"][0], 401)

    def test_a_guest_offers_relay_candidates_through_coturn(self):
        gateway, ready = self.start_gateway()
        guest = self.start_guest(ready["url"], 1234, "relayed", "--turn", self.turn.urls()[0],
                                 "--turn-user", USER, env={"TANDREL_GUEST_TURN_PASSWORD": PASSWORD})
        guest.wait_for("published", timeout=30)
        offers = [line["message"]["jsep"]["sdp"] for line in read_record(gateway.record)
                  if line["from"] == "client" and "jsep" in line.get("message", {})]
        self.assertEqual(len(offers), 1)
        self.assertRegex(offers[0], rf"a=candidate:\S+ 1 udp \d+ {ADDRESS} \d+ typ relay")

    def test_no_secret_on_the_command_line(self):
        with open(f"/proc/{self.turn._proc.pid}/cmdline", "rb") as cmdline:
            self.assertNotIn(PASSWORD.encode(), cmdline.read())


if __name__ == "__main__":
    unittest.main()
