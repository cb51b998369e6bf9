"""Which gateway serves a room: rendezvous (highest-random-weight) hashing of the room id.

Every gateway gets a weight for the room from a hash of the two names together, and the room goes to
the heaviest gateway that may take it. The choice depends on nothing but the room and the set of
gateways, so every member of a room, asking any dispatch endpoint at any time, is sent to the same
gateway without any state shared between them. When a gateway is left out, only its own rooms move (each
to its second-heaviest gateway), and a gateway added later takes about its share of the new rooms, all
of them from the others and none between the others. A room already open on a gateway (Janus knows)
stays there, so that a newcomer meets the members who are in it.

A client names the gateway hosts whose connection failed ("janusIPList"): the SDK writes them in
ascending order one after the other, without a separator, so they are read back by matching the hosts
this service knows.
"""

import hashlib
import ipaddress

# Longest value read, and longest piece besides a known host (an IPv6 address in full): the split stays
# cheap whatever a client sends.
MAX_LIST = 512
MAX_ADDRESS = 45


def host_port(text):
    """("HOST", PORT) from "HOST:PORT"; ValueError otherwise."""
    host, sep, port = text.rpartition(":")
    if not sep or not host or not port.isdigit() or not 0 < int(port) < 65536:
        raise ValueError(f"not HOST:PORT: {text!r}")
    return host, int(port)


class Gateway:
    """One gateway as the clients reach it: the front's host and port."""

    def __init__(self, host, port):
        self.host = host
        self.port = int(port)

    @classmethod
    def parse(cls, text):
        return cls(*host_port(text))

    @property
    def name(self):
        return f"{self.host}:{self.port}"

    def __eq__(self, other):
        return isinstance(other, Gateway) and self.name == other.name

    def __hash__(self):
        return hash(self.name)

    def __repr__(self):
        return f"Gateway({self.name})"


def weight(room, gateway):
    digest = hashlib.sha256(f"{gateway.name}\n{room}".encode("utf-8")).digest()
    return int.from_bytes(digest[:8], "big")


def ranked(room, gateways):
    """The gateways in the order the room prefers them (heaviest first; ties by name)."""
    return sorted(gateways, key=lambda g: (-weight(room, g), g.name))


def place(room, gateways, down=(), failed_hosts=(), open_at=()):
    """The gateway for the room, or None when every gateway is down.

    `down` holds gateways whose health check fails; `failed_hosts` the hosts the client could not
    reach. Both are left out. When the client's list leaves out every gateway that is up, the list is
    older than the health checks and is set aside: a gateway that answers is better than none.
    `open_at` holds the gateways on which the room is open already: the room stays where its members
    are (the heaviest of those), so a gateway that was added, or came back after its rooms had moved,
    takes only rooms that open anew.
    """
    up = [g for g in gateways if g not in down]
    if not up:
        return None
    usable = [g for g in up if g.host not in failed_hosts] or up
    return ranked(room, [g for g in usable if g in open_at] or usable)[0]


def _is_plain_address(text):
    try:
        ipaddress.ip_address(text)
    except ValueError:
        return False
    return True


def failed_hosts(listed, known_hosts):
    """The known hosts named in an unseparated "janusIPList" value.

    The value is split into pieces, each a known host or some other address (a gateway this service
    does not serve), in ascending order as the SDK writes them. Where several splits fit, the one with
    the most known hosts wins: "198.18.0.1198.18.0.2" is 198.18.0.1 and 198.18.0.2, not 198.18.0.11
    and 98.18.0.2. The ascending order settles a tie, and a value out of order is still read; one that
    does not split at all names no known host.
    """
    known = set(known_hosts)
    if len(listed) > MAX_LIST:
        return set()
    longest = max([MAX_ADDRESS, *(len(host) for host in known)])
    ordered = _split(listed, known, longest, True)
    unordered = _split(listed, known, longest, False)
    if unordered is None:
        return set()
    if ordered is not None and ordered[0] == unordered[0]:
        return set(ordered[1])
    return set(unordered[1])


def _split(listed, known, longest, ordered):
    memo = {}

    def best(start, previous):
        """(known hosts found, the hosts) for listed[start:], every piece above `previous`."""
        if start == len(listed):
            return 0, ()
        if (start, previous) in memo:
            return memo[(start, previous)]
        found = None
        for end in range(start + 1, min(len(listed), start + longest) + 1):
            piece = listed[start:end]
            is_known = piece in known
            if (ordered and piece <= previous) or not (is_known or _is_plain_address(piece)):
                continue
            rest = best(end, piece)
            if rest is None:
                continue
            candidate = (rest[0] + (1 if is_known else 0), ((piece,) if is_known else ()) + rest[1])
            if found is None or candidate[0] > found[0]:
                found = candidate
        memo[(start, previous)] = found
        return found

    return best(0, "")
