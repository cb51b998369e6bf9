"""A private PulseAudio daemon for the line benchmarks: tandrel32 on its real device path (WebRTC's
PulseAudio module, the wave input's PulseAudio back end) without a sound card. The microphone is a tone
played into a null sink and read from its monitor, the speakers a null sink, both the daemon's defaults,
and the studio's music a second tone in a second null sink (a virtual audio cable); the daemon has its
own HOME and runtime folder under the bench's work folder, listens on a socket there only, and ends with
the bench (setpriv's parent-death signal).
"""

import os
import subprocess
import time

START_LIMIT = 10.0
STOP_LIMIT = 5.0
MIC_HZ = 440
MUSIC_HZ = 1000
# What PulseAudio calls the music source; the studio names the device by a text that contains it.
MUSIC_DESCRIPTION = "Monitor of Music"


class PulseDaemonError(RuntimeError):
    pass


class PulseDaemon:
    def __init__(self, folder):
        self.folder = folder
        self.socket = os.path.join(folder, "native")
        self._proc = None

    def environment(self, base):
        """`base` with what a client of this daemon needs (and no other sound server)."""
        env = dict(base, HOME=os.path.join(self.folder, "home"),
                   XDG_RUNTIME_DIR=os.path.join(self.folder, "runtime"),
                   PULSE_SERVER=f"unix:{self.socket}", PULSE_CLIENTCONFIG=os.path.join(self.folder, "client.conf"))
        env.pop("PULSE_SINK", None)
        env.pop("PULSE_SOURCE", None)
        return env

    def start(self):
        os.makedirs(os.path.join(self.folder, "home", ".config", "pulse"), exist_ok=True)
        os.makedirs(os.path.join(self.folder, "runtime"), mode=0o700, exist_ok=True)
        with open(os.path.join(self.folder, "client.conf"), "w", encoding="ascii") as f:
            f.write("autospawn = no\n")
        env = self.environment(os.environ)
        argv = ["setpriv", "--pdeathsig", "TERM", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                "--use-pid-file=no", "--log-target=stderr", "--log-level=error",
                "-L", f"module-native-protocol-unix auth-anonymous=1 socket={self.socket}",
                "-L", "module-null-sink sink_name=speakers sink_properties=device.description=speakers",
                # A sine source hands out a block about once a second whatever latency a reader asks for;
                # a null sink's monitor follows the reader, as a sound card or a virtual cable does.
                "-L", "module-null-sink sink_name=mic_cable rate=48000 channels=1",
                "-L", f"module-sine sink=mic_cable frequency={MIC_HZ}",
                "-L", "module-remap-source source_name=mic master=mic_cable.monitor "
                      "source_properties=device.description=microphone",
                "-L", "module-null-sink sink_name=music_cable rate=48000 channels=2 "
                      "sink_properties=device.description=Music",
                "-L", f"module-sine sink=music_cable frequency={MUSIC_HZ}"]
        with open(os.path.join(self.folder, "pulseaudio.stderr"), "wb") as stderr:
            self._proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                          stderr=stderr)
        deadline = time.monotonic() + START_LIMIT
        while time.monotonic() < deadline:
            if self._proc.poll() is not None:
                raise PulseDaemonError(f"pulseaudio ended early; see {self.folder}/pulseaudio.stderr")
            if self._pactl(env, "set-default-sink", "speakers") and self._pactl(env, "set-default-source", "mic"):
                return
            time.sleep(0.05)
        self.stop()
        raise PulseDaemonError("pulseaudio not ready within 10 s")

    @staticmethod
    def _pactl(env, *args):
        try:
            return subprocess.run(["pactl", *args], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  timeout=2.0).returncode == 0
        except subprocess.TimeoutExpired:
            return False

    def stop(self):
        if self._proc is None or self._proc.poll() is not None:
            return
        self._proc.terminate()
        try:
            self._proc.wait(STOP_LIMIT)
        except subprocess.TimeoutExpired:
            self._proc.kill()
            self._proc.wait(STOP_LIMIT)
