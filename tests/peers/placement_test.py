"""The dispatch service's placement of rooms on gateways (tools/services/gateway_placement.py), on its own:
the members of a room meet, rooms spread, a gateway that is left out gives up its rooms and only those,
a gateway added takes rooms only for itself, a room open somewhere stays there, and the failed hosts a
client lists are read and honoured."""

import random
import sys
import unittest

from peer_process import tool

sys.path.insert(0, tool("services"))

from gateway_placement import Gateway, failed_hosts, place, ranked  # noqa: E402

GATEWAYS = [Gateway("198.18.0.11", 8188), Gateway("198.18.0.12", 8188), Gateway("198.18.0.13", 8288)]
ROOMS = [str(5000 + n) for n in range(600)] + ["", "room-a", "077", "77"]


def placement(gateways, down=(), failed=()):
    return {room: place(room, gateways, down, failed) for room in ROOMS}


class PlacementTest(unittest.TestCase):
    def test_every_member_of_a_room_is_sent_to_one_gateway(self):
        shuffled = list(GATEWAYS)
        random.Random(7).shuffle(shuffled)
        cases = [  # (how the gateways are given)
            GATEWAYS,
            list(reversed(GATEWAYS)),
            shuffled,
            [Gateway(g.host, g.port) for g in GATEWAYS],
        ]
        expected = placement(GATEWAYS)
        for gateways in cases:
            with self.subTest(gateways=gateways):
                self.assertEqual(placement(gateways), expected)

    def test_rooms_spread_over_the_gateways(self):
        shares = {g: 0 for g in GATEWAYS}
        for gateway in placement(GATEWAYS).values():
            shares[gateway] += 1
        for gateway, count in shares.items():
            with self.subTest(gateway=gateway):
                self.assertGreater(count / len(ROOMS), 0.25)
                self.assertLess(count / len(ROOMS), 0.42)

    def test_a_gateway_left_out_gives_up_its_rooms_and_only_those(self):
        before = placement(GATEWAYS)
        cases = [  # (left out by the health check, named failed by the client)
            ({GATEWAYS[0]}, set()),
            ({GATEWAYS[1]}, set()),
            (set(), {GATEWAYS[2].host}),
            ({GATEWAYS[0]}, {GATEWAYS[0].host}),
        ]
        for down, failed in cases:
            with self.subTest(down=down, failed=failed):
                gone = down | {g for g in GATEWAYS if g.host in failed}
                after = placement(GATEWAYS, down, failed)
                moved = {room for room in ROOMS if after[room] != before[room]}
                self.assertEqual(moved, {room for room in ROOMS if before[room] in gone})
                self.assertGreater(len(moved), 100)
                for room in moved:
                    self.assertEqual(after[room], [g for g in ranked(room, GATEWAYS) if g not in gone][0])

    def test_a_gateway_added_takes_its_share_from_the_others_only(self):
        before = placement(GATEWAYS)
        added = Gateway("198.18.0.14", 8188)
        after = placement([*GATEWAYS, added])
        moved = {room for room in ROOMS if after[room] != before[room]}
        self.assertEqual({after[room] for room in moved}, {added})
        self.assertGreater(len(moved) / len(ROOMS), 0.18)
        self.assertLess(len(moved) / len(ROOMS), 0.32)

    def test_the_client_list_is_set_aside_only_when_it_leaves_no_gateway_up(self):
        hosts = {g.host for g in GATEWAYS}
        cases = [  # (down, failed hosts, where room "5001" must go: an index in its ranking, or None)
            (set(), set(), 0),
            (set(), hosts, 0),
            ({GATEWAYS[0], GATEWAYS[1]}, hosts, "the one up"),
            (set(GATEWAYS), set(), None),
            (set(GATEWAYS), hosts, None),
        ]
        order = ranked("5001", GATEWAYS)
        for down, failed, expected in cases:
            with self.subTest(down=down, failed=failed):
                got = place("5001", GATEWAYS, down, failed)
                if expected is None:
                    self.assertIsNone(got)
                elif expected == "the one up":
                    self.assertEqual(got, GATEWAYS[2])
                else:
                    self.assertEqual(got, order[expected])

    def test_a_room_stays_on_the_gateway_where_it_is_open(self):
        first, second, third = ranked("5001", GATEWAYS)
        cases = [  # (open at, down, failed hosts, expected)
            (set(), set(), set(), first),
            ({second}, set(), set(), second),
            ({third, second}, set(), set(), second),
            ({first, third}, set(), set(), first),
            ({second}, {second}, set(), first),
            ({second}, set(), {second.host}, first),
            ({second}, {first}, set(), second),
            ({Gateway("198.18.0.99", 8188)}, set(), set(), first),
        ]
        for open_at, down, failed, expected in cases:
            with self.subTest(open_at=open_at, down=down, failed=failed):
                self.assertEqual(place("5001", GATEWAYS, down, failed, open_at), expected)

    def test_a_gateway_back_or_added_takes_no_open_room(self):
        added = Gateway("198.18.0.14", 8188)
        open_now = placement(GATEWAYS, down={GATEWAYS[0]})
        for gateways in (GATEWAYS, [*GATEWAYS, added]):
            with self.subTest(gateways=gateways):
                after = {room: place(room, gateways, open_at={open_now[room]}) for room in ROOMS}
                self.assertEqual(after, open_now)

    def test_the_unseparated_failed_list_is_read_back(self):
        known = ["198.18.0.1", "198.18.0.2", "198.18.0.11", "127.0.0.12", "gw-a.test"]
        cases = [  # (janusIPList as the SDK writes it, the known hosts it names)
            ("", set()),
            ("198.18.0.1", {"198.18.0.1"}),
            ("198.18.0.11", {"198.18.0.11"}),
            ("198.18.0.1198.18.0.11", {"198.18.0.1", "198.18.0.11"}),
            ("198.18.0.1198.18.0.2", {"198.18.0.1", "198.18.0.2"}),
            ("127.0.0.12198.18.0.1198.18.0.11198.18.0.2", {"127.0.0.12", "198.18.0.1", "198.18.0.11",
                                                          "198.18.0.2"}),
            ("10.1.2.3198.18.0.2", {"198.18.0.2"}),
            ("198.18.0.2198.18.0.1", {"198.18.0.1", "198.18.0.2"}),
            ("198.18.0.1gw-a.test", {"198.18.0.1", "gw-a.test"}),
            ("198.18.0.9", set()),
            ("not an address", set()),
            ("198.18.0.1x", set()),
            ("1.1.1.1" * 80, set()),
        ]
        for listed, expected in cases:
            with self.subTest(listed=listed[:60]):
                self.assertEqual(failed_hosts(listed, known), expected)

    def test_gateway_addresses_are_read_strictly(self):
        cases = [("198.18.0.11:8188", ("198.18.0.11", 8188)), ("gw:1", ("gw", 1)),
                 ("198.18.0.11", None), (":8188", None), ("gw:0", None), ("gw:65536", None), ("gw:x", None)]
        for text, expected in cases:
            with self.subTest(text=text):
                if expected is None:
                    with self.assertRaises(ValueError):
                        Gateway.parse(text)
                else:
                    gateway = Gateway.parse(text)
                    self.assertEqual((gateway.host, gateway.port), expected)


if __name__ == "__main__":
    unittest.main()
