#!/usr/bin/python3
"""A short live line, shown as the studio sees it.

Starts the stand-in line-configuration service (naming the "agora" vendor, whose stand-in SDK
simulates the channel), then the stand-in studio, which launches tandrel32 and plays the host's
part: context values, the studio's music device, a join with the virtual audio cable, a guest
arriving and leaving, mute and unmute, and the leave. Every message between the studio and the
helper is printed as it happens. At the end it measures the studio's music (a 1 kHz tone from the
file wave back end) in what the line sent, and prints where the recordings and logs are.

--interactive gives the studio's prompt instead of the script.
"""

import argparse
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PYTHON = "/usr/bin/python3"
MUSIC_HZ = 1000
GUEST_UID = 2002


def start_line_service(work):
    config = os.path.join(work, "line-config.json")
    with open(config, "w") as f:
        json.dump({"code": 0, "msg": "ok",
                   "data": {"manufacturer": "agora", "agora": {"appId": "demo-app"}}}, f)
    service = subprocess.Popen(
        [PYTHON, os.path.join(ROOT, "tools/services/line_config_service.py"),
         "--config", config, "--port", "0", "--log", os.path.join(work, "line-service.jsonl")],
        stdout=subprocess.PIPE, text=True)
    port = int(service.stdout.readline().strip())
    return service, port


def script(port):
    context = {"host": f"http://127.0.0.1:{port}/line-config", "json_key_of_rcode": "code",
               "json_key_of_data": "data", "json_key_of_message": "msg", "qx_uuid": "demo-host",
               "platform_name": "linux", "version": "1.0.0", "token_name": "qxtoken",
               "token_value": "demo-token"}
    lines = [
        {"protocol_name": "SEND_CONTEXT_PARAMETER", "parameters": context},
        {"protocol_name": "SET_DEVICE_ID",
         "parameters": {"type": 3, "device_id": "music", "device_name": "Studio Music (virtual cable)"}},
        {"protocol_name": "JOIN_CHANNEL",
         "parameters": {"token": "t-1", "channel_id": "demo-room", "user_name": "host",
                        "user_id": "1001", "is_use_vac": True}},
        {"expect": {"protocol_name": "JOIN_CHANNEL", "parameters": {"success": True}}, "timeout": 30},
        {"expect": {"protocol_name": "LINE_USERLIST_CHANGE",
                    "parameters": {"user_id": str(GUEST_UID), "is_user_arrive": True}}, "timeout": 10},
        {"wait": 4},
        {"protocol_name": "SET_AUDIO_DEVICE_MUTE", "parameters": {"type": 1, "mute": True}},
        {"expect": {"protocol_name": "SET_AUDIO_DEVICE_MUTE", "parameters": {"is_muted": True}},
         "timeout": 5},
        {"wait": 2},
        {"protocol_name": "SET_AUDIO_DEVICE_MUTE", "parameters": {"type": 1, "mute": False}},
        {"expect": {"protocol_name": "SET_AUDIO_DEVICE_MUTE", "parameters": {"is_muted": False}},
         "timeout": 5},
        {"expect": {"protocol_name": "LINE_USERLIST_CHANGE",
                    "parameters": {"user_id": str(GUEST_UID), "is_user_arrive": False}}, "timeout": 20},
        {"protocol_name": "LEAVE_CHANNEL"},
        {"expect": {"protocol_name": "LEAVE_CHANNEL", "parameters": {"success": True}}, "timeout": 10},
        {"heartbeat": False},
        {"expect_exit": 0, "timeout": 10},
    ]
    return "\n".join(json.dumps(line) for line in lines) + "\n"


def tone_level(path, hz):
    """Amplitude (dBFS) of a tone in the last seconds of a 16-bit WAV file, by Goertzel."""
    with wave.open(path) as w:
        rate, channels = w.getframerate(), w.getnchannels()
        frames = w.readframes(w.getnframes())
    samples = struct.unpack(f"<{len(frames) // 2}h", frames)[::channels]
    if not samples:
        return None
    samples = samples[-rate * 2:]
    coeff = 2 * math.cos(2 * math.pi * hz / rate)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + coeff * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - coeff * s1 * s2
    amplitude = 2 * math.sqrt(max(power, 0.0)) / len(samples)
    return 20 * math.log10(amplitude / 32768) if amplitude > 0 else float("-inf")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--interactive", action="store_true")
    args = parser.parse_args()

    helper = os.path.join(args.build, "bin", "tandrel32")
    if not os.access(helper, os.X_OK):
        sys.exit(f"demo: {helper} is not built (./dev build)")
    work = tempfile.mkdtemp(prefix="tandrel-demo-")
    sent_wav = os.path.join(work, "sent.wav")
    env = dict(os.environ,
               XDG_DATA_HOME=os.path.join(work, "data"),
               TANDREL_WAVEIN_BACKEND="file",
               TANDREL_WAVEIN_DEVICES=f"Studio Music=tone:{MUSIC_HZ}",
               AGORA_STANDIN_SENT_WAV=sent_wav,
               AGORA_STANDIN_MIC="tone:440:6000",
               AGORA_STANDIN_CALL_LOG=os.path.join(work, "vendor-calls.log"),
               AGORA_STANDIN_AFTER_JOIN=f"1500 user_join {GUEST_UID};9000 user_leave {GUEST_UID}",
               NO_PROXY="127.0.0.1,localhost", no_proxy="127.0.0.1,localhost")
    for name in ("http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"):
        env.pop(name, None)

    service, port = start_line_service(work)
    print(f"line-configuration service on 127.0.0.1:{port}, naming the vendor \"agora\"")
    print(f"studio music: a {MUSIC_HZ} Hz tone on the wave device \"Studio Music\"; "
          f"host microphone: 440 Hz\n")
    studio = [PYTHON, os.path.join(ROOT, "tools/studio/studio.py"), "--launch", helper,
              "--create-log-folder", "--hide-heartbeats"]
    try:
        if args.interactive:
            print("type messages as NAME key=value (e.g. JOIN_CHANNEL channel_id=\"r\" is_use_vac=true), "
                  "'hb off' to let the helper end, 'quit' to stop\n")
            print("context for the join: SEND_CONTEXT_PARAMETER "
                  f"host=\"http://127.0.0.1:{port}/line-config\" json_key_of_rcode=\"code\" "
                  "json_key_of_data=\"data\" json_key_of_message=\"msg\"\n")
            code = subprocess.call(studio, env=env)
        else:
            script_path = os.path.join(work, "studio-script.jsonl")
            with open(script_path, "w") as f:
                f.write(script(port))
            code = subprocess.call(studio + ["--script", script_path], env=env)
    finally:
        service.terminate()
        service.wait(timeout=10)

    print()
    if os.path.exists(sent_wav):
        level = tone_level(sent_wav, MUSIC_HZ)
        if level is not None:
            print(f"music in what the line sent: {MUSIC_HZ} Hz at {level:.1f} dBFS")
        print(f"what the line sent:  {sent_wav}")
    logs = os.path.join(work, "data", "quexon-studio", "logs")
    if os.path.isdir(logs):
        for name in sorted(os.listdir(logs)):
            print(f"tandrel32 log:       {os.path.join(logs, name)}")
    print(f"vendor calls:        {os.path.join(work, 'vendor-calls.log')}")
    print(f"everything is under  {work}")
    sys.exit(code)


if __name__ == "__main__":
    if shutil.which(PYTHON) is None:
        sys.exit("demo: /usr/bin/python3 is missing (./dev setup)")
    main()
