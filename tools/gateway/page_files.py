"""The guest page's files, served over plain HTTP on the front's own port.

A request without a WebSocket upgrade is answered here instead of starting a handshake, so the page and
the gateway it talks to share one address (and the page finds the gateway at its own origin). Only the
files directly inside the page folder are served, looked up by name among those present: no path ever
leaves the folder. Read on the front's asyncio loop; the files are small.
"""

import os
from http import HTTPStatus
from urllib.parse import unquote, urlsplit

DEFAULT_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "guest", "web")
CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".svg": "image/svg+xml",
    ".png": "image/png",
    ".ico": "image/x-icon",
}


class PageFiles:
    def __init__(self, folder=DEFAULT_DIR):
        self.folder = os.path.abspath(folder)

    @staticmethod
    def wants_page(headers):
        return "websocket" not in headers.get("Upgrade", "").lower()

    def response(self, path):
        """(status, headers, body) for a GET of `path` (query and fragment ignored)."""
        name = unquote(urlsplit(path).path).lstrip("/") or "index.html"
        try:
            present = set(os.listdir(self.folder))
        except OSError:
            present = set()
        extension = os.path.splitext(name)[1]
        if name not in present or extension not in CONTENT_TYPES:
            return HTTPStatus.NOT_FOUND, [("Content-Type", "text/plain; charset=utf-8")], b"not found\n"
        with open(os.path.join(self.folder, name), "rb") as file:
            body = file.read()
        headers = [("Content-Type", CONTENT_TYPES[extension]), ("Cache-Control", "no-cache")]
        return HTTPStatus.OK, headers, body
