"""Free local ports for the peers the tests start.

A port is found by binding to port 0 and closing the socket again; the peer that gets it binds it a moment
later. The small race this leaves is why the runners retry a start whose bind failed. Plain functions,
safe from any thread.
"""

import socket
import time


def free_tcp_port(address):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as sock:
        sock.bind((address, 0))
        return sock.getsockname()[1]


def free_udp_pair(address):
    """An even UDP port whose successor is free too (RTP and RTCP)."""
    for _ in range(200):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as first:
            first.bind((address, 0))
            port = first.getsockname()[1]
            if port % 2 or port >= 65535:
                continue
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as second:
                try:
                    second.bind((address, port + 1))
                except OSError:
                    continue
                return port
    raise OSError("no free pair of UDP ports")


def wait_for_tcp(address, port, deadline_check, interval=0.05):
    """Polls until a TCP connection to the port succeeds; deadline_check() returns False to give up."""
    while deadline_check():
        try:
            with socket.create_connection((address, port), timeout=1.0):
                return True
        except OSError:
            time.sleep(interval)
    return False
