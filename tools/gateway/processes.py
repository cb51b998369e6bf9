"""Bounded stop of the child processes the peers start (Janus, nginx, coturn); blocks the calling thread."""

import shutil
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


class PrivateServer:
    """A server the tests run in a work folder of its own (self.workdir) as one process (self._proc).
    Subclasses give start(); stop() ends the process, close() also removes the folder, and the
    context manager starts it and closes it."""

    def stop(self):
        stop_process(self._proc)
        self._proc = None

    def close(self):
        self.stop()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *_exc):
        self.close()
