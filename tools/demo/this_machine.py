"""What the demo asks of the machine it runs on when a person takes part: the default PulseAudio
microphone and speakers (--devices) and an address of this machine other than loopback (--open).

Each check returns what it found or raises MachineError with a sentence for the person. Plain
functions, run before the line starts.
"""

import subprocess


class MachineError(RuntimeError):
    pass


def _pactl(*words):
    try:
        done = subprocess.run(["pactl", *words], capture_output=True, text=True, timeout=10)
    except FileNotFoundError as error:
        raise MachineError("--devices needs pactl (Debian's pulseaudio-utils) to find the sound server") from error
    except subprocess.TimeoutExpired as error:
        raise MachineError("the sound server does not answer (pactl timed out)") from error
    return done


def audio_devices():
    """(microphone, speakers): the names of the default PulseAudio source and sink."""
    info = _pactl("info")
    if info.returncode != 0:
        reason = ((info.stderr or info.stdout).strip().splitlines() or ["no answer"])[0]
        raise MachineError(f"--devices needs a running PulseAudio (or PipeWire) sound server for this user; "
                           f"pactl says: {reason}")
    sources = [line.split("\t")[1] for line in _pactl("list", "short", "sources").stdout.splitlines()
               if "\t" in line]
    sinks = [line.split("\t")[1] for line in _pactl("list", "short", "sinks").stdout.splitlines() if "\t" in line]
    microphones = [name for name in sources if not name.endswith(".monitor")]
    if not microphones:
        raise MachineError("the sound server has no microphone (its only sources are monitors of outputs)")
    if not sinks:
        raise MachineError("the sound server has no speakers (no sink)")
    default_source = _pactl("get-default-source").stdout.strip()
    default_sink = _pactl("get-default-sink").stdout.strip()
    if default_source not in microphones:
        raise MachineError(f"the default source {default_source or '(none)'} is not a microphone; choose one "
                           f"with pactl set-default-source ({', '.join(microphones)})")
    return default_source, default_sink if default_sink in sinks else sinks[0]


def open_address():
    """(interface, address): the first IPv4 address of this machine that is up and not loopback."""
    try:
        done = subprocess.run(["ip", "-4", "-o", "addr", "show", "scope", "global", "up"], capture_output=True,
                              text=True, timeout=10)
    except (FileNotFoundError, subprocess.TimeoutExpired) as error:
        raise MachineError("--open needs ip (Debian's iproute2) to find this machine's address") from error
    for line in done.stdout.splitlines():
        words = line.split()
        if len(words) >= 4 and words[2] == "inet":
            return words[1], words[3].split("/")[0]
    raise MachineError("--open found no address of this machine other than loopback (ip addr shows none up)")
