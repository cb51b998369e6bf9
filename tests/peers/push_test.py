"""The push carried out for real: a guest's tone through the front, Janus's RTP forwarder and ffmpeg to
an nginx RTMP server in the namespace, read back with ffmpeg and found by frequency."""

import asyncio
import os
import subprocess
import time
import unittest

from peers_case import ADDRESS, PeersCase, read_record
from raw_client import RawClient
from tone_analysis import file_tone_share

# tools/gateway, put on the path by peers_case
from local_ports import free_tcp_port
from rtmp_server import RtmpServer

FFMPEG = "/usr/bin/ffmpeg"
TONE = 440


class PushTest(PeersCase):
    def start_rtmp(self):
        rtmp = RtmpServer(ADDRESS)
        rtmp.start()
        self.addCleanup(rtmp.close)
        return rtmp

    def publishing_guest(self):
        rtmp = self.start_rtmp()
        gateway, ready = self.start_gateway()
        guest = self.start_guest(ready["url"], 1234, "host", "--tone", str(TONE))
        guest.wait_for("published", timeout=30)
        return rtmp, gateway, guest

    def read_back(self, url, seconds=3):
        path = os.path.join(self.dir, "back.wav")
        subprocess.run([FFMPEG, "-hide_banner", "-nostdin", "-loglevel", "error", "-rw_timeout", "10000000",
                        "-i", url, "-t", str(seconds), "-ac", "1", "-ar", "48000", "-y", path],
                       check=True, timeout=30, stdout=subprocess.DEVNULL)
        return path

    def test_push_reaches_the_rtmp_server(self):
        rtmp, gateway, guest = self.publishing_guest()
        url = f"{rtmp.url}/room1234"
        guest.send(f"push {url} 3")
        event = guest.wait_for("pushstream", timeout=40)
        self.assertEqual({k: event.get(k) for k in ("configured", "psUrl", "psVolType")},
                         {"configured": "add_ok", "psUrl": url, "psVolType": 3})
        gateway.wait_for("push", connection=1, configured="add_ok")
        self.assertGreater(file_tone_share(self.read_back(url), TONE, skip_seconds=0.5), 0.9)

        guest.send("stop_push")
        guest.wait_for("pushstream", timeout=20, configured="remove_ok")
        fronts = [line["message"]["body"]["request"] for line in read_record(gateway.record)
                  if line["from"] == "front"]
        self.assertEqual(fronts, ["rtp_forward", "stop_rtp_forward"])

    def test_a_push_ends_with_its_publisher_or_its_server(self):
        rtmp, gateway, guest = self.publishing_guest()
        guest.send(f"push {rtmp.url}/a 0")
        self.assertEqual(guest.wait_for("pushstream", timeout=40)["configured"], "add_ok")
        self.assertEqual(len(processes_named("ffmpeg")), 1)
        rtmp.stop()
        self.assertEqual(guest.wait_for_nth("pushstream", 1, timeout=40)["configured"], "send_fail")
        wait_until(lambda: not processes_named("ffmpeg"), "ffmpeg ended after its server went")

        rtmp.start()
        guest.send(f"push {rtmp.url}/b 0")
        self.assertEqual(guest.wait_for_nth("pushstream", 2, timeout=40)["configured"], "add_ok")
        guest.send("vanish")
        gateway.wait_for("closed", timeout=20, connection=1)
        wait_until(lambda: not processes_named("ffmpeg"), "ffmpeg ended after its publisher went")

    def test_push_failures(self):
        rtmp, gateway, guest = self.publishing_guest()
        closed = f"rtmp://{ADDRESS}:{free_tcp_port(ADDRESS)}/live/nobody"
        for url, configured in ((f"http://{ADDRESS}/live/x", "add_nok"), (closed, "send_fail"),
                                (f"{rtmp.url}/again", "add_ok")):
            with self.subTest(url=url):
                seen = len(guest.find("pushstream"))
                guest.send(f"push {url} 1")
                self.assertEqual(guest.wait_for_nth("pushstream", seen, timeout=60)["configured"], configured)

    def test_push_of_a_publisher_without_media_fails_to_start(self):
        rtmp = self.start_rtmp()
        ready = self.start_gateway()[1]

        # Joined, but no offer ever sent: Janus has no stream of this publisher to forward.
        async def run():
            client = await RawClient.connect(ready["url"])
            session = (await client.request({"janus": "create", "transaction": "c"}))["data"]["id"]
            handle = (await client.request({"janus": "attach", "plugin": "janus.plugin.videoroom",
                                            "session_id": session, "transaction": "a"}))["data"]["id"]
            base = {"janus": "message", "session_id": session, "handle_id": handle}
            await client.request(dict(base, body={"request": "create", "room": "55"}, transaction="r"))
            await client.request(dict(base, body={"request": "join", "ptype": "publisher", "room": "55",
                                                  "display": "silent"}, transaction="j"))
            push = {"request": "configure", "push_stream": True, "ps_url": f"{rtmp.url}/silent",
                    "volIndicateType": 0}
            event = await client.request(dict(base, body=push, transaction="p"), timeout=40)
            await client.close()
            return event["plugindata"]["data"]
        data = asyncio.run(run())
        self.assertEqual((data["configured"], data["reason"]), ("init_fail", "Janus gave no RTP forwarder"))


def processes_named(name):
    """Processes of this namespace (its own /proc) with that command name."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/comm") as comm:
                if comm.read().strip() == name:
                    found.append(int(pid))
        except OSError:
            pass
    return found


def wait_until(condition, what, timeout=20.0):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"not within {timeout} s: {what}")
        time.sleep(0.1)


if __name__ == "__main__":
    unittest.main()
