"""The dispatch service placing rooms on three real gateways (fronts with their own Janus, each on a host
address of its own inside the namespace): answers as the SDK reads them, the same on every endpoint; a
gateway whose Janus is killed is left out after its next health check and only its rooms move; back
when Janus is, but for a room opened meanwhile where it went; the failed hosts a query lists are left
out while their gateway is still up."""

import asyncio
import json
import signal
import time
import unittest
import urllib.error
import urllib.request

from peers_case import PeersCase
from peer_process import tool
from raw_client import RawClient

HOSTS = ["127.0.0.11", "127.0.0.12", "127.0.0.13"]
ROOMS = [str(6000 + n) for n in range(30)]
TURN = "198.18.0.1:3478"
HEALTH_LIMIT = 10.0


def sdk_query(room, uid=42, failed=()):
    """The query as the SDK builds it."""
    query = f"/?uid={uid}&rid={room}&version=1.1.1&ssl=0&appid=app&os=win&osinfo=Unknow"
    if failed:
        query += "&janusIPList=" + "".join(sorted(failed))
    return query


class DispatchTest(PeersCase):
    def setUp(self):
        super().setUp()
        self.fronts = {}
        for n, host in enumerate(HOSTS):
            front, ready = self.start_gateway(name=f"front{n}", address=host)
            self.fronts[f"{host}:{ready['port']}"] = front
        args = [tool("services", "dispatch_service.py"), "--port", "0", "--port", "0", "--turn", TURN]
        for name in self.fronts:
            args += ["--gateway", name]
        self.dispatch = self.start(args, "dispatch")
        # The service stops on a signal, not at the end of its input.
        self.addCleanup(lambda: self.dispatch.proc.poll() is None and self.dispatch.signal(signal.SIGTERM))
        self.ports = [int(p) for p in self.dispatch.wait_line("PORTS ", timeout=30).split()[1:]]
        # The service is listening only once every gateway was checked once.
        self.assertEqual({e["gateway"] for e in self.dispatch.find("gateway_up")}, set(self.fronts))

    def ask(self, query, port=None):
        url = f"http://127.0.0.1:{port or self.ports[0]}{query}"
        try:
            with urllib.request.urlopen(url, timeout=5) as reply:
                return reply.status, json.loads(reply.read())
        except urllib.error.HTTPError as error:
            return error.code, json.loads(error.read())

    def placement(self, failed=()):
        """Room → "host:port" answered, for every room."""
        placed = {}
        for room in ROOMS:
            status, answer = self.ask(sdk_query(room, failed=failed))
            self.assertEqual(status, 200, answer)
            placed[room] = f"{answer['signalServerIp']}:{answer['signalServerPort']}"
        return placed

    def wait_health(self, event, gateway, seen):
        """Waits for the (seen + 1)-th `event` of the gateway; the seconds it took."""
        started = time.monotonic()
        while len(self.dispatch.find(event, gateway=gateway)) <= seen:
            self.assertLess(time.monotonic() - started, HEALTH_LIMIT, f"no {event} for {gateway}")
            time.sleep(0.05)
        return time.monotonic() - started

    def test_answers_name_the_gateway_and_turn_alike_on_every_endpoint(self):
        placed = self.placement()
        self.assertEqual(set(placed.values()), set(self.fronts), "30 rooms use all three gateways")
        for room in ROOMS[:5]:
            host, port = placed[room].split(":")
            for endpoint in self.ports:
                for uid in (0, 7, 42):
                    with self.subTest(room=room, endpoint=endpoint, uid=uid):
                        self.assertEqual(self.ask(sdk_query(room, uid), endpoint),
                                         (200, {"signalServerIp": host, "signalServerPort": int(port),
                                                "stunServerIp": "198.18.0.1", "stunServerPort": 3478}))
        placed_events = self.dispatch.find("placed")
        self.assertEqual(len(placed_events), len(ROOMS) + 5 * 6)
        self.assertEqual((placed_events[0]["room"], placed_events[0]["gateway"]), (ROOMS[0], placed[ROOMS[0]]))

    def test_a_killed_gateway_gives_up_its_rooms_until_janus_is_back(self):
        before = self.placement()
        victim = before[ROOMS[0]]
        front = self.fronts[victim]
        front.send("kill_janus")
        front.wait_for("done", timeout=15, command="kill_janus")
        self.assertLess(self.wait_health("gateway_down", victim, 0), 3.0, "found within a few checks")
        during = self.placement()
        self.assertEqual({room for room in ROOMS if during[room] != before[room]},
                         {room for room in ROOMS if before[room] == victim})
        self.assertNotIn(victim, during.values())

        front.send("start_janus")
        front.wait_for("done", timeout=20, command="start_janus")
        self.wait_health("gateway_up", victim, 1)
        self.assertEqual(self.placement(), before)

    def test_a_moved_room_stays_open_where_it_went_when_its_gateway_comes_back(self):
        before = self.placement()
        room = ROOMS[0]
        victim = before[room]
        front = self.fronts[victim]
        front.send("kill_janus")
        front.wait_for("done", timeout=15, command="kill_janus")
        self.wait_health("gateway_down", victim, 0)
        moved_to = self.placement()[room]
        self.assertNotEqual(moved_to, victim)

        async def open_room():
            # What the room's first member does on the gateway it was sent to.
            client = await RawClient.connect(f"ws://{moved_to}")
            session = (await client.request({"janus": "create", "transaction": "c"}))["data"]["id"]
            handle = (await client.request({"janus": "attach", "plugin": "janus.plugin.videoroom",
                                            "session_id": session, "transaction": "a"}))["data"]["id"]
            created = await client.request({"janus": "message", "session_id": session, "handle_id": handle,
                                            "body": {"request": "create", "room": room}, "transaction": "r"})
            self.assertEqual(created["plugindata"]["data"]["videoroom"], "created")
            await client.close()
        asyncio.run(open_room())

        front.send("start_janus")
        front.wait_for("done", timeout=20, command="start_janus")
        self.wait_health("gateway_up", victim, 1)
        after = self.placement()
        self.assertEqual(after[room], moved_to, "a newcomer meets the members where they are")
        self.assertEqual({r: g for r, g in after.items() if r != room},
                         {r: g for r, g in before.items() if r != room}, "the rooms not open go back")

    def test_failed_hosts_in_the_query_are_left_out_while_their_gateway_is_up(self):
        before = self.placement()
        host_of = {room: gateway.split(":")[0] for room, gateway in before.items()}
        for host in HOSTS:
            for failed in ([host], [host, "10.9.8.7"], [host, HOSTS[0] if host != HOSTS[0] else HOSTS[1]]):
                with self.subTest(failed=failed):
                    during = self.placement(failed)
                    for room in ROOMS:
                        if host_of[room] in failed:
                            self.assertNotIn(during[room].split(":")[0], failed, room)
                        else:
                            self.assertEqual(during[room], before[room], room)
        self.assertEqual(self.placement(HOSTS), before, "a list naming every gateway is set aside")
        self.assertEqual(self.dispatch.find("placed")[-1]["failed"], sorted(HOSTS))
        self.assertEqual(self.dispatch.find("gateway_down"), [])

if __name__ == "__main__":
    unittest.main()
