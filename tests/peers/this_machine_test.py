"""The demo's checks of the machine a person runs it on (tools/demo/this_machine.py): what --devices
says of the sound server, each case on a private PulseAudio daemon of its own, and the address --open
finds, inside the private namespace."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from unittest import mock

from peer_process import tool
from peers_case import ADDRESS, IFACE, PeersCase

sys.path.insert(0, tool("demo"))

import this_machine  # noqa: E402

START_LIMIT = 10.0


class PrivatePulse:
    """A PulseAudio daemon with its own HOME and runtime folder and only the modules given."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="pulse-test-")
        self.env = {"HOME": os.path.join(self.dir, "home"), "XDG_RUNTIME_DIR": os.path.join(self.dir, "run")}
        for folder in self.env.values():
            os.makedirs(folder, mode=0o700)
        self.log = open(os.path.join(self.dir, "pulse.log"), "wb")
        self.proc = None

    def start(self, modules):
        arguments = ["-L", "module-native-protocol-unix auth-anonymous=1"]
        for module in modules:
            arguments += ["-L", module]
        self.proc = subprocess.Popen(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", *arguments],
                                     env=dict(os.environ, **self.env), stdout=self.log, stderr=self.log)
        socket = os.path.join(self.env["XDG_RUNTIME_DIR"], "pulse", "native")
        deadline = time.monotonic() + START_LIMIT
        while not os.path.exists(socket) and time.monotonic() < deadline and self.proc.poll() is None:
            time.sleep(0.05)

    def close(self):
        if self.proc is not None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)


MIC = "module-sine-source source_name=mic"
SPEAKERS = "module-null-sink sink_name=speakers"


class AudioDevicesTest(unittest.TestCase):
    def test_what_devices_says_of_the_sound_server(self):
        cases = [  # (name, modules (None: no server), after start, error text or the devices found)
            ("no server", None, [], "needs a running PulseAudio"),
            ("no microphone", [SPEAKERS], [], "has no microphone"),
            ("no speakers", [MIC], [], "has no speakers"),
            ("monitor as default", [MIC, SPEAKERS], ["set-default-source", "speakers.monitor"],
             "the default source speakers.monitor is not a microphone"),
            ("both", [MIC, SPEAKERS], [], ("mic", "speakers")),
        ]
        for name, modules, after, expected in cases:
            with self.subTest(case=name):
                pulse = PrivatePulse()
                self.addCleanup(pulse.close)
                if modules is not None:
                    pulse.start(modules)
                with mock.patch.dict(os.environ, pulse.env):
                    os.environ.pop("PULSE_SERVER", None)
                    if after:
                        subprocess.run(["pactl", *after], check=True, capture_output=True, timeout=10)
                    if isinstance(expected, tuple):
                        self.assertEqual(this_machine.audio_devices(), expected)
                    else:
                        with self.assertRaises(this_machine.MachineError) as raised:
                            this_machine.audio_devices()
                        self.assertIn(expected, str(raised.exception))
                        self.assertNotIn("\n", str(raised.exception))


class OpenAddressTest(PeersCase):
    def test_an_address_that_is_not_loopback(self):
        veth_pair = {(IFACE, ADDRESS),
                     (os.environ.get("TANDREL_NETNS_PEER_IFACE"), os.environ.get("TANDREL_NETNS_PEER_ADDR"))}
        self.assertIn(this_machine.open_address(), veth_pair)
