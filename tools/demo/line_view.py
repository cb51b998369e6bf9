"""What the demo shows of the line: who is on it, a volume bar per participant, and each result and event
as it happens, from what the studio receives and sends.

On a terminal the events scroll and a compact panel below them (the participants and their bars) is
redrawn in place, at most ten times a second. Elsewhere (a pipe, a CI log) everything is plain text, and
the volumes come as one summary line every few seconds. The studio's and the peers' reader threads feed
it; one lock keeps the output whole.
"""

import shutil
import sys
import threading
import time

BAR_WIDTH = 32
VOLUME_SCALE = 255
REDRAW_SECONDS = 0.1
PLAIN_VOLUME_SECONDS = 3.0
LOCAL_UID = "0"


class LineView:
    def __init__(self, out=None, interactive=False):
        self._out = out or sys.stdout
        self._tty = self._out.isatty()
        encoding = (getattr(self._out, "encoding", "") or "").lower()
        self._full, self._empty = ("\u2588", "\u00b7") if "utf" in encoding else ("#", ".")
        self._interactive = interactive
        self._lock = threading.Lock()
        self._start = time.monotonic()
        self._names = {}
        self._on_line = {}
        self._volumes = {}
        self._channel = None
        self._own_uid = None
        self._joined = False
        self._mic_muted = False
        self._panel_lines = 0
        self._last_draw = 0.0
        self._last_plain_volumes = time.monotonic()
        self._join_sent = None

    # ---- state -------------------------------------------------------------------------------------

    def name(self, uid, display):
        with self._lock:
            self._names[str(uid)] = display

    @property
    def mic_muted(self):
        with self._lock:
            return self._mic_muted

    @property
    def joined(self):
        with self._lock:
            return self._joined

    def _label(self, uid):
        if uid == LOCAL_UID:
            return f"you (host {self._own_uid})" if self._own_uid else "you (host)"
        name = self._names.get(uid)
        return f"{name} ({uid})" if name else f"guest {uid}"

    # ---- events --------------------------------------------------------------------------------------

    def note(self, text):
        """One line of the event log."""
        with self._lock:
            self._print_event(text)

    def studio_event(self, event):
        kind = event.get("event")
        message = event.get("message") if isinstance(event.get("message"), dict) else {}
        name = message.get("protocol_name")
        parameters = message.get("parameters") or {}
        if name == "HEART_BEAT":
            return
        with self._lock:
            if kind == "send":
                self._sent(name, parameters)
            elif kind == "recv":
                self._received(name, parameters)
            elif kind == "launched":
                self._print_event(f"studio launched tandrel32 (pid {event.get('pid')})")
            elif kind == "connected":
                self._print_event("tandrel32 connected to the studio")
            elif kind == "disconnected":
                self._print_event("tandrel32 closed the studio link")
            elif kind == "helper_exit":
                self._print_event(f"tandrel32 ended with exit code {event.get('code')}")

    def _sent(self, name, p):
        if name == "JOIN_CHANNEL":
            self._join_sent = time.monotonic()
            self._channel = p.get("channel_id")
            vac = ", music through the virtual cable" if p.get("is_use_vac") else ""
            self._print_event(f"-> JOIN_CHANNEL channel {p.get('channel_id')} as user {p.get('user_id')}{vac}")
        elif name == "SET_AUDIO_DEVICE_MUTE":
            what = {1: "microphone", 2: "playback"}.get(p.get("type"), f"device type {p.get('type')}")
            self._print_event(f"-> SET_AUDIO_DEVICE_MUTE {what} {'mute' if p.get('mute') else 'unmute'}")
        elif name == "SET_DEVICE_ID":
            self._print_event(f"-> SET_DEVICE_ID type {p.get('type')} \"{p.get('device_name')}\"")
        elif name in ("ENABLE_AEC", "ENABLE_DENOISE"):
            self._print_event(f"-> {name} {'on' if p.get('enable_aec') else 'off'}")
        elif name == "SEND_CONTEXT_PARAMETER":
            self._print_event(f"-> SEND_CONTEXT_PARAMETER (line configuration at {p.get('host')})")
        elif name:
            self._print_event(f"-> {name}")

    def _received(self, name, p):
        if name == "JOIN_CHANNEL":
            if p.get("success"):
                self._joined = True
                self._own_uid = p.get("user_id")
                took = ""
                if self._join_sent is not None:
                    took = f" in {(time.monotonic() - self._join_sent) * 1000:.0f} ms"
                self._print_event(f"<- JOIN_CHANNEL ok: on the line as user {p.get('user_id')}{took}")
            else:
                self._print_event(f"<- JOIN_CHANNEL failed (user {p.get('user_id')})")
        elif name == "LEAVE_CHANNEL":
            if p.get("success"):
                self._joined = False
                self._on_line.clear()
                self._volumes.clear()
            self._print_event(f"<- LEAVE_CHANNEL {'ok: off the line' if p.get('success') else 'failed'}")
        elif name == "SET_AUDIO_DEVICE_MUTE":
            what = "microphone" if p.get("is_record") else "playback"
            state = "muted" if p.get("is_muted") else "live"
            if p.get("is_record") and p.get("success"):
                self._mic_muted = bool(p.get("is_muted"))
            self._print_event(f"<- SET_AUDIO_DEVICE_MUTE {what} {state}{'' if p.get('success') else ' (failed)'}")
        elif name == "LINE_USERLIST_CHANGE":
            uid = str(p.get("user_id"))
            if p.get("is_user_arrive"):
                self._on_line[uid] = time.monotonic()
                self._print_event(f"<- LINE_USERLIST_CHANGE {self._label(uid)} joined the line")
            else:
                self._on_line.pop(uid, None)
                self._volumes.pop(uid, None)
                self._print_event(f"<- LINE_USERLIST_CHANGE {self._label(uid)} left the line")
        elif name == "AUDIO_VOLUME_INDICATION":
            uid = str(p.get("user_id"))
            if uid == LOCAL_UID or uid in self._on_line:
                self._volumes[uid] = int(p.get("volume") or 0)
            self._volumes_changed()
        elif name == "TOKEN_EXPIRED_REQUEST":
            self._print_event("<- TOKEN_EXPIRED_REQUEST")
        elif name:
            self._print_event(f"<- {name} {p}")

    # ---- output --------------------------------------------------------------------------------------

    def tick(self):
        """Redraws the panel (the clock moves even when nothing arrives)."""
        with self._lock:
            if self._tty:
                self._draw_panel()

    def close(self):
        """Takes the panel away; later events are plain lines."""
        with self._lock:
            if self._tty:
                self._clear_panel()
                self._tty = False
            self._out.flush()

    def _stamp(self):
        return f"[{time.monotonic() - self._start:6.1f} s]"

    def _print_event(self, text):
        if self._tty:
            self._clear_panel()
            self._out.write(f"{self._stamp()} {text}\n")
            self._draw_panel(force=True)
        else:
            self._out.write(f"{self._stamp()} {text}\n")
            self._out.flush()

    def _volumes_changed(self):
        if self._tty:
            self._draw_panel()
            return
        now = time.monotonic()
        if now - self._last_plain_volumes >= PLAIN_VOLUME_SECONDS and self._volumes:
            self._last_plain_volumes = now
            parts = [f"{self._label(uid)} {vol}" for uid, vol in self._ordered_volumes()]
            self._out.write(f"{self._stamp()} volumes: " + ", ".join(parts) + "\n")
            self._out.flush()

    def _ordered_volumes(self):
        uids = [LOCAL_UID] if self._joined or LOCAL_UID in self._volumes else []
        uids += [uid for uid in self._on_line if uid != LOCAL_UID]
        return [(uid, self._volumes.get(uid, 0)) for uid in uids]

    def _panel(self):
        width = shutil.get_terminal_size((80, 24)).columns
        state = f"on the line in channel {self._channel}" if self._joined else "not on the line"
        mic = "muted" if self._mic_muted else "live"
        lines = [f"--- {state} | microphone {mic} | {time.monotonic() - self._start:5.1f} s ---"]
        for uid, volume in self._ordered_volumes():
            filled = round(BAR_WIDTH * min(volume, VOLUME_SCALE) / VOLUME_SCALE)
            bar = self._full * filled + self._empty * (BAR_WIDTH - filled)
            lines.append(f"  {self._label(uid)[:28]:<28} {bar} {volume:3d}")
        if self._interactive:
            lines.append("  keys: m mute/unmute microphone, l leave, j join again, q quit")
        return [line[: width - 1] for line in lines]

    def _clear_panel(self):
        if self._panel_lines:
            self._out.write(f"\x1b[{self._panel_lines}F\x1b[J")
            self._panel_lines = 0

    def _draw_panel(self, force=False):
        now = time.monotonic()
        if not force and now - self._last_draw < REDRAW_SECONDS:
            return
        self._last_draw = now
        self._clear_panel()
        lines = self._panel()
        self._out.write("\n".join(lines) + "\n")
        self._panel_lines = len(lines)
        self._out.flush()
