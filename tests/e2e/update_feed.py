"""The dev build's local update host for the end-to-end tests: an HTTPS server (the fixture's
certificate) that serves one release folder as the update feed."""

import http.server
import re
import select
import ssl
import threading
import time

from fixture_client import APP_PORT, default_build_dir

BUILD_DIR = default_build_dir()
FEED_PATH = "/linux/pilot/latest.json"
# The feed holds its answer until the page has connected, so the check sees a settled page;
# below the check's own 30 s limit.
FEED_HOLD_SECONDS = 25.0
# A host that sends one byte this often never trips the client's no-data limit.
TRICKLE_SECONDS = 10.0


def update_host():
    """The dev build's local update host: TARNWICK_UPDATE_HOST, else localhost:<fixture port + 2>."""
    cache = (BUILD_DIR / "CMakeCache.txt").read_text()
    found = re.search(r"^TARNWICK_UPDATE_HOST:[A-Z]*=(.*)$", cache, re.MULTILINE)
    value = found.group(1).strip() if found else ""
    return value or f"localhost:{APP_PORT + 2}"


class Feed:
    """An HTTPS server for one release folder: the release document at the feed path (held until
    release() is called) and the archive beside it. Records the paths it was asked for."""

    def __init__(self, port, folder, document_name, trickle=False):
        self.requests = []
        self.ready = threading.Event()
        # With trickle, the archive comes one byte every TRICKLE_SECONDS (never silent for the
        # client's no-data limit); archive_seconds is how long the client stayed connected.
        self.archive_seconds = None
        feed = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                feed.requests.append(self.path)
                name = self.path.lstrip("/")
                if self.path == FEED_PATH:
                    feed.ready.wait(FEED_HOLD_SECONDS)
                    name = document_name
                if "/" in name or name.startswith(".") or not (folder / name).is_file():
                    self.send_error(404)
                    return
                target = folder / name
                body = target.read_bytes()
                if trickle and name.endswith(".tar.gz"):
                    self.trickle(body)
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def trickle(self, body):
                started = time.monotonic()
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                try:
                    for offset in range(len(body)):
                        self.wfile.write(body[offset:offset + 1])
                        self.wfile.flush()
                        # The client sends nothing more on this connection: readable means closed.
                        if select.select([self.connection], [], [], TRICKLE_SECONDS)[0]:
                            break
                except OSError:
                    pass
                feed.archive_seconds = time.monotonic() - started
                self.close_connection = True

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls = BUILD_DIR / "fixture-tls"
        context.load_cert_chain(tls / "cert.pem", tls / "key.pem")
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.ready.set()
        self.server.shutdown()
        self.server.server_close()
        return False
