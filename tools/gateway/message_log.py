"""The front's record of every message it saw, one JSON line per message, flushed as it goes.

Each line holds "time", "connection" (1, 2, ... in accept order), "from" and either "message" (the
parsed JSON) or "text" (input that was not JSON). "from" is "client", "janus", "gateway" (what the front
itself sent to the client) or "front" (what the front itself asked of Janus). Requests are the lines
from "client", recorded as the client sent them (before the room is rewritten). Used on the front's
asyncio loop only.
"""

import json
import time


class MessageLog:
    def __init__(self, path):
        self._file = open(path, "a", buffering=1) if path else None

    def write(self, connection, origin, message=None, text=None):
        if self._file is None:
            return
        line = {"time": time.time(), "connection": connection, "from": origin}
        if message is not None:
            line["message"] = message
        else:
            line["text"] = text
        self._file.write(json.dumps(line) + "\n")

    def close(self):
        if self._file is not None:
            self._file.close()
            self._file = None
