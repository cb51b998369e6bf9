"""Base of the peers' self-tests: a temporary folder and starters for the front and the guests.

Every test runs inside the namespace made by tools/netns/run_in_netns.py; each process a test starts
is stopped by the test's clean-up, in reverse order.
"""

import json
import os
import shutil
import sys
import tempfile
import unittest

from peer_process import PeerProcess, tool

ADDRESS = os.environ.get("TANDREL_NETNS_ADDR")
IFACE = os.environ.get("TANDREL_NETNS_IFACE")

sys.path.insert(0, tool("gateway"))


def read_record(path):
    """The front's record: one parsed JSON line per message."""
    with open(path) as record:
        return [json.loads(line) for line in record]


class PeersCase(unittest.TestCase):
    def setUp(self):
        if not ADDRESS:
            self.fail("run this test through tools/netns/run_in_netns.py")
        self.dir = tempfile.mkdtemp(prefix="peers-test-")
        self.addCleanup(self._remove_dir)

    def _remove_dir(self):
        if os.environ.get("TANDREL_KEEP_TEST_FILES"):
            sys.stderr.write(f"test files kept in {self.dir}\n")
        else:
            shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, args, name, env=None):
        peer = PeerProcess(args, name, self.dir, env=None if env is None else dict(os.environ, **env))
        self.addCleanup(peer.stop)
        return peer

    def start_gateway(self, janus_url=None, name="gateway", address=None):
        """The front, with its own Janus unless given one; returns the process and its "ready" event.
        `address` (default: the namespace's) is where both listen; Janus's media stays on the interface."""
        record = os.path.join(self.dir, f"{name}.jsonl")
        target = ["--janus-url", janus_url] if janus_url else ["--start-janus"]
        gateway = self.start([tool("gateway", "gateway.py"), "--address", address or ADDRESS, "--iface", IFACE,
                              "--record", record, *target], name)
        ready = gateway.wait_for("ready", timeout=30)
        gateway.record = record
        return gateway, ready

    def start_guest(self, url, room, name, *extra, env=None):
        return self.start([tool("guest", "guest.py"), "--url", url, "--room", str(room), "--display", name,
                           "--record-dir", os.path.join(self.dir, name), *extra], name, env=env)
