"""Bounded stop of the child processes the peers start (Janus, nginx, coturn); blocks the calling thread."""

import signal
import subprocess


def stop_process(proc, timeout=5.0):
    """SIGTERM, then SIGKILL after the timeout; always reaps the process."""
    if proc is None or proc.poll() is not None:
        return
    try:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(timeout=timeout)
