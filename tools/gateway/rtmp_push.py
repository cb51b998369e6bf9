"""One push of a publisher's audio to an RTMP URL: an ffmpeg process fed by a Janus RTP forwarder.

ffmpeg reads the Opus RTP stream described by an SDP file from a local UDP port, encodes it to AAC and
publishes it as FLV to the URL. The push counts as running once ffmpeg reports progress, which it does
only after it has received audio and opened the RTMP connection. The URL reaches ffmpeg as one argument
of an argument list (no shell), and only rtmp:// URLs are accepted, to an address on loopback or in
198.18.0.0/15 (never a name, which would need a resolver elsewhere). Lives on the front's asyncio loop.
"""

import asyncio
import ipaddress
import os
import signal
from urllib.parse import urlsplit

from local_ports import free_udp_pair

FFMPEG = "/usr/bin/ffmpeg"
PAYLOAD_TYPE = 111
FORWARD_HOST = "127.0.0.1"

SDP = """v=0
o=- 0 0 IN IP4 {host}
s=push
c=IN IP4 {host}
t=0 0
m=audio {port} RTP/AVP {pt}
a=rtpmap:{pt} opus/48000/2
a=recvonly
"""


# Tests send traffic only to loopback and to the 198.18.0.0/15 test networks; so does the push.
ALLOWED_NETWORKS = (ipaddress.ip_network("127.0.0.0/8"), ipaddress.ip_network("198.18.0.0/15"))


def is_test_host(url):
    """True when the URL's host is an address literal in the allowed networks (no name is resolved)."""
    try:
        address = ipaddress.ip_address(urlsplit(url).hostname)
    except ValueError:
        return False
    return any(address in network for network in ALLOWED_NETWORKS)


def is_rtmp_url(url):
    if not isinstance(url, str) or any(c.isspace() for c in url):
        return False
    parts = urlsplit(url)
    return parts.scheme.lower() == "rtmp" and bool(parts.hostname) and not url.startswith("-")


class RtmpPush:
    def __init__(self, url, workdir, name):
        self.url = url
        self.port = None
        self.stream_id = None
        self.log_path = os.path.join(workdir, f"{name}.log")
        self._sdp_path = os.path.join(workdir, f"{name}.sdp")
        self._proc = None
        self._running = asyncio.Event()
        self._progress_task = None

    async def start_receiver(self):
        """Starts ffmpeg listening on a free RTP port; raises OSError when it cannot start."""
        self.port = free_udp_pair(FORWARD_HOST)
        with open(self._sdp_path, "w") as sdp:
            sdp.write(SDP.format(host=FORWARD_HOST, port=self.port, pt=PAYLOAD_TYPE))
        log = open(self.log_path, "ab")
        try:
            self._proc = await asyncio.create_subprocess_exec(
                FFMPEG, "-hide_banner", "-nostdin", "-nostats", "-loglevel", "warning",
                "-protocol_whitelist", "file,udp,rtp", "-i", self._sdp_path,
                "-vn", "-c:a", "aac", "-b:a", "96k", "-ar", "48000", "-ac", "2",
                "-progress", "pipe:1", "-f", "flv", self.url,
                stdin=asyncio.subprocess.DEVNULL, stdout=asyncio.subprocess.PIPE, stderr=log)
        finally:
            log.close()
        self._progress_task = asyncio.ensure_future(self._watch_progress())

    async def wait_running(self, timeout):
        """True once ffmpeg sends; False when it ended or did not get going in time."""
        running = asyncio.ensure_future(self._running.wait())
        ended = asyncio.ensure_future(self._proc.wait())
        await asyncio.wait([running, ended], timeout=timeout, return_when=asyncio.FIRST_COMPLETED)
        running.cancel()
        ended.cancel()
        return self._running.is_set() and self._proc.returncode is None

    async def wait_ended(self):
        await self._proc.wait()

    def log_tail(self, lines=5):
        try:
            with open(self.log_path, errors="replace") as log:
                return " | ".join(line.strip() for line in log.readlines()[-lines:])
        except OSError:
            return ""

    async def stop(self, timeout=3.0):
        if self._proc is not None and self._proc.returncode is None:
            self._proc.send_signal(signal.SIGTERM)
            try:
                await asyncio.wait_for(self._proc.wait(), timeout)
            except asyncio.TimeoutError:
                # Another stop of the same push (two connections ending it) may have killed it already.
                if self._proc.returncode is None:
                    self._proc.kill()
                await self._proc.wait()
        if self._progress_task is not None:
            self._progress_task.cancel()
        for path in (self._sdp_path,):
            try:
                os.unlink(path)
            except OSError:
                pass

    async def _watch_progress(self):
        while True:
            line = await self._proc.stdout.readline()
            if not line:
                return
            if line.startswith(b"progress="):
                self._running.set()
