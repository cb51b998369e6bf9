"""When each sender's Opus packets went on the wire, for the stage table of the mouth-to-ear benchmark.

Inside the bench's private network namespace every peer talks to Janus on the namespace's own address,
so all media passes the loopback device. A packet socket (the namespace's root may open one) sees each
UDP datagram with the kernel's receive time stamp. SRTP leaves the RTP header in clear: a dynamic
payload type tells the audio packets from RTCP, STUN and DTLS, the time stamp places each packet on the
sender's sample clock, and the payload's length tells a click from silence (Opus spends more bytes on a
tone burst than on digital silence). The sender of a packet is found by its source port: /proc/net/udp
names each socket's inode, and the process holding that inode owns the port.
"""

import os
import select
import socket
import statistics
import struct
import threading

ETH_P_ALL = 0x0003
ETH_HEADER = 14
ETH_P_IP = 0x0800
IPPROTO_UDP = 17
DYNAMIC_PT = range(96, 128)
SO_TIMESTAMPNS = 35
POLL_SECONDS = 0.2
MIN_LOUDER_BYTES = 16


class RtpSniffer:
    def __init__(self):
        self._sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
        self._sock.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
        self._stop = threading.Event()
        self._lock = threading.Lock()
        self._packets = []  # (kernel time, source port, RTP time stamp, payload length)
        self._thread = threading.Thread(target=self._run, name="rtp-sniffer", daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            ready, _, _ = select.select([self._sock], [], [], POLL_SECONDS)
            if not ready:
                continue
            data, ancillary, _, address = self._sock.recvmsg(65536, socket.CMSG_SPACE(16))
            if address[2] == socket.PACKET_OUTGOING:
                continue  # the loopback device shows each datagram going out and coming in
            when = None
            for level, kind, value in ancillary:
                if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS:
                    seconds, nanoseconds = struct.unpack("qq", value[:16])
                    when = seconds + nanoseconds / 1e9
            packet = parse_opus(data)
            if when is not None and packet is not None:
                with self._lock:
                    self._packets.append((when,) + packet)

    def stop(self):
        self._stop.set()
        self._thread.join(2.0)
        self._sock.close()

    def packets(self, ports):
        """(wire time, RTP time stamp, payload length, starts a loud run) of each Opus packet sent from
        `ports`, in the order they went out."""
        with self._lock:
            mine = sorted((p for p in self._packets if p[1] in ports), key=lambda p: p[0])
        if not mine:
            return []
        # Clicks are short and far apart: the median packet is silence, and a click lifts its packets
        # well above it.
        quiet = statistics.median(p[3] for p in mine)
        threshold = quiet + max((max(p[3] for p in mine) - quiet) / 2, MIN_LOUDER_BYTES)
        found = []
        loud_before = True
        for when, _, stamp, length in mine:
            loud = length >= threshold
            found.append((when, stamp, length, loud and not loud_before))
            loud_before = loud
        return found


def parse_opus(frame):
    """(source port, RTP time stamp, payload length) of an IPv4 UDP datagram carrying RTP with a dynamic
    payload type (the line's only one is Opus)."""
    if len(frame) < ETH_HEADER + 20 or struct.unpack("!H", frame[12:14])[0] != ETH_P_IP:
        return None
    ip = frame[ETH_HEADER:]
    header = (ip[0] & 0x0F) * 4
    if ip[9] != IPPROTO_UDP or len(ip) < header + 8 + 12:
        return None
    source = struct.unpack("!H", ip[header:header + 2])[0]
    rtp = ip[header + 8:]
    if rtp[0] >> 6 != 2 or rtp[1] & 0x7F not in DYNAMIC_PT:
        return None
    extension = 0
    fixed = 12 + 4 * (rtp[0] & 0x0F)
    if rtp[0] & 0x10 and len(rtp) >= fixed + 4:
        extension = 4 + 4 * struct.unpack("!H", rtp[fixed + 2:fixed + 4])[0]
    return source, struct.unpack("!I", rtp[4:8])[0], len(rtp) - fixed - extension


def udp_ports(pid):
    """The local UDP ports of the sockets process `pid` holds (in the caller's network namespace)."""
    inodes = set()
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
    except OSError:
        return set()
    ports = set()
    with open("/proc/net/udp", encoding="ascii") as f:
        next(f)
        for line in f:
            fields = line.split()
            if fields[9] in inodes:
                ports.add(int(fields[1].split(":")[1], 16))
    return ports
