"""The push carried out for real: a guest's tone through the front, Janus's RTP forwarder and ffmpeg to
an nginx RTMP server in the namespace, read back with ffmpeg and found by frequency."""

import asyncio
import json
import os
import subprocess
import unittest

from peers_case import ADDRESS, PeersCase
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
        fronts = [line["message"]["body"]["request"] for line in read_lines(gateway.record)
                  if line["from"] == "front"]
        self.assertEqual(fronts, ["rtp_forward", "stop_rtp_forward"])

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
            event = await client.request(dict(base, body={"request": "configure", "push_stream": True,
                                                          "ps_url": f"{rtmp.url}/silent", "volIndicateType": 0},
                                              transaction="p"), timeout=40)
            await client.close()
            return event["plugindata"]["data"]
        data = asyncio.run(run())
        self.assertEqual((data["configured"], data["reason"]), ("init_fail", "Janus gave no RTP forwarder"))


def read_lines(path):
    with open(path) as record:
        return [json.loads(line) for line in record]

if __name__ == "__main__":
    unittest.main()
