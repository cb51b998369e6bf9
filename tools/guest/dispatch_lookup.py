"""The guest's question to the dispatch service: which gateway serves this room.

Asked the way the SDK asks: a GET of "<endpoint>/?uid=U&rid=ROOM", with "&janusIPList=" and the hosts
whose gateway failed, in ascending order and without a separator, when there are any. The answer names
the gateway's host and port ("signalServerIp", "signalServerPort"); the TURN members are not used. The
request blocks, so the guest runs it on an executor thread.
"""

import json
import urllib.error
import urllib.parse
import urllib.request

LOOKUP_TIMEOUT = 3.0


class DispatchError(OSError):
    """No usable answer: the service did not answer, or named no gateway."""


def lookup_gateway(endpoint, room, uid, failed_hosts):
    """("HOST", PORT) of the room's gateway; raises DispatchError."""
    query = [("uid", str(uid)), ("rid", str(room))]
    if failed_hosts:
        query.append(("janusIPList", "".join(sorted(failed_hosts))))
    url = f"{endpoint.rstrip('/')}/?{urllib.parse.urlencode(query)}"
    try:
        with urllib.request.urlopen(url, timeout=LOOKUP_TIMEOUT) as reply:
            body = reply.read()
    except urllib.error.HTTPError as error:
        body = error.read()
    except (OSError, ValueError) as error:
        raise DispatchError(f"dispatch {url}: {error}") from error
    try:
        answer = json.loads(body)
        host = str(answer["signalServerIp"])
        port = int(answer["signalServerPort"])
    except (ValueError, KeyError, TypeError) as error:
        raise DispatchError(f"dispatch {url}: no gateway in {body[:200]!r}") from error
    if not host or not 0 < port < 65536:
        raise DispatchError(f"dispatch {url}: no gateway in {body[:200]!r}")
    return host, port
