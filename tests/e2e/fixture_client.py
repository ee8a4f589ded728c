"""Drives the fixture app (tests/fixtures/serve.py) from end-to-end tests.

    with FixtureServer() as fx:                      # starts serve.py, waits until it answers
        shell = Tarnwick().start()                   # (harness.py) the shell loads fx.url("/dashboard")
        load = fx.wait_for(kind="load", role="app")
        handle = fx.wait_for(kind="handle", loadId=load["loadId"])
        ack = fx.run("report", busyReasons=["unsaved-work"])   # queue a command, wait for its result
        reply = fx.wait_for(kind="reply", callId=ack["result"]["callId"])
        assert reply["outcome"] == "resolved" and reply["value"] is None

Every wait is bounded and fails with what it waited for and the records seen so far.
Standard library only.
"""

import json
import os
import pathlib
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

from harness import stop_process

SOURCE_DIR = pathlib.Path(os.environ.get("TARNWICK_SOURCE_DIR") or pathlib.Path(__file__).resolve().parents[2])
SERVE = SOURCE_DIR / "tests" / "fixtures" / "serve.py"
POLL_INTERVAL = 0.05
START_TIMEOUT = 20.0
STOP_TIMEOUT = 10.0
WAIT_TIMEOUT = 15.0
REQUEST_TIMEOUT = 10.0

# The dev build compiles its application origin as https://localhost:APP_PORT (the CMake cache
# value TARNWICK_FIXTURE_PORT, passed to the tests by ctest); the second origin is the next port.
APP_PORT = int(os.environ.get("TARNWICK_FIXTURE_PORT", "8443"))
CROSS_PORT = APP_PORT + 1


def default_build_dir():
    return pathlib.Path(os.environ.get("TARNWICK_BUILD_DIR") or SOURCE_DIR / "build" / "dev")


def matches(record, predicate=None, **fields):
    """Whether a record has every given top-level field equal to the given value and passes predicate."""
    for key, value in fields.items():
        if key not in record or record[key] != value:
            return False
    return predicate is None or bool(predicate(record))


def _describe(predicate, fields):
    parts = [f"{k}={v!r}" for k, v in fields.items()]
    if predicate is not None:
        parts.append(getattr(predicate, "__name__", "predicate"))
    return ", ".join(parts) or "any record"


class FixtureClient:
    """Talks to a running fixture server: commands in, records out."""

    def __init__(self, origin, cafile):
        self.origin = origin.rstrip("/")
        self.context = ssl.create_default_context(cafile=str(cafile))
        # Redirects are part of what the tests check, so they are never followed here.
        self.opener = urllib.request.build_opener(urllib.request.HTTPSHandler(context=self.context),
                                                  _NoRedirect())

    def url(self, path):
        return self.origin + path

    def request(self, method, path, body=None, content_type="application/json", headers=None):
        """One request; returns (status, headers, body bytes). HTTP errors are returned, not raised."""
        data = None
        all_headers = dict(headers or {})
        if body is not None:
            data = body if isinstance(body, bytes) else json.dumps(body).encode("utf-8")
            all_headers["Content-Type"] = content_type
        req = urllib.request.Request(self.url(path), data=data, method=method, headers=all_headers)
        try:
            with self.opener.open(req, timeout=REQUEST_TIMEOUT) as response:
                return response.status, response.headers, response.read()
        except urllib.error.HTTPError as error:
            return error.code, error.headers, error.read()

    def _json(self, method, path, body=None):
        status, _, payload = self.request(method, path, body)
        if status != 200:
            raise AssertionError(f"{method} {path} answered {status}: {payload[:200]!r}")
        return json.loads(payload)

    # ---- control ----------------------------------------------------------------------------------

    def reset(self):
        """Forgets every record and every command not yet taken by a page."""
        self._json("POST", "/__reset", {})

    def command(self, op, **fields):
        """Queues one command for the page; returns its id. load="<loadId>" targets one document."""
        return self._json("POST", "/__command", {"op": op, **fields})["id"]

    def run(self, op, timeout=WAIT_TIMEOUT, **fields):
        """Queues a command and waits until the page has run it; returns its "command" record.
        Fails when the page reports the command failed."""
        command_id = self.command(op, **fields)
        done = self.wait_for(kind="command", id=command_id, timeout=timeout)
        if not done.get("ok"):
            raise AssertionError(f"command {op} failed in the page: {done.get('error')}")
        return done

    def record(self, kind, **fields):
        """Adds a record of the test's own (a marker between steps, for instance)."""
        return self._json("POST", "/__record", {"kind": kind, "role": "test", **fields})["serverSeq"]

    # ---- records ----------------------------------------------------------------------------------

    def records(self, since=0, predicate=None, **fields):
        """Records after serverSeq `since` that match."""
        found = self._json("GET", f"/__records?since={int(since)}")
        return [r for r in found if matches(r, predicate, **fields)]

    def mark(self):
        """The serverSeq of the newest record: pass it as `since` to see only what comes after."""
        found = self._json("GET", "/__records")
        return found[-1]["serverSeq"] if found else self.record("mark")

    def wait_for(self, predicate=None, timeout=WAIT_TIMEOUT, since=0, **fields):
        """The first record after `since` matching the fields and predicate; fails after timeout."""
        return self.wait_for_count(1, predicate, timeout, since, **fields)[0]

    def wait_for_count(self, count, predicate=None, timeout=WAIT_TIMEOUT, since=0, **fields):
        """The first `count` matching records, once there are that many."""
        deadline = time.monotonic() + timeout
        while True:
            found = self.records(since, predicate, **fields)
            if len(found) >= count:
                return found[:count]
            if time.monotonic() >= deadline:
                recent = self.records(since)[-15:]
                raise AssertionError(
                    f"gave up after {timeout:.1f} s waiting for {count} record(s) with "
                    f"{_describe(predicate, fields)}; found {len(found)}. Latest records:\n"
                    + "\n".join(json.dumps(r, sort_keys=True)[:400] for r in recent))
            time.sleep(POLL_INTERVAL)

    def expect_none(self, duration, predicate=None, since=0, **fields):
        """Watches for `duration` seconds and fails as soon as a matching record appears."""
        deadline = time.monotonic() + duration
        while True:
            found = self.records(since, predicate, **fields)
            if found:
                raise AssertionError(f"unexpected record with {_describe(predicate, fields)}: "
                                     + json.dumps(found[0], sort_keys=True)[:600])
            if time.monotonic() >= deadline:
                return
            time.sleep(POLL_INTERVAL)

    def call_result(self, ack, timeout=WAIT_TIMEOUT):
        """The "reply" or "no-reply" record for the call a command started (its ack's result.callId)."""
        call_id = ack["result"]["callId"]
        if call_id is None:
            raise AssertionError(f"command {ack['op']} started no call (no desktop handle?)")
        return self.wait_for(lambda r: r["kind"] in ("reply", "no-reply"), timeout=timeout, callId=call_id)


class _NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


class FixtureServer(FixtureClient):
    """serve.py as a subprocess. Use as a context manager so it always stops.

    build_dir holds fixture-tls/{cert,key}.pem (default $TARNWICK_BUILD_DIR, else build/dev).
    port/cross_port 0 take free ports (the origins are then in .origin and .cross_origin)."""

    def __init__(self, build_dir=None, port=None, cross_port=None, record_file=None, log_dir=None,
                 csp=True, verbose=False, isolated=False):
        self.build_dir = pathlib.Path(build_dir) if build_dir else default_build_dir()
        self.cafile = self.build_dir / "fixture-tls" / "cert.pem"
        self.port = APP_PORT if port is None else port
        self.cross_port = CROSS_PORT if cross_port is None else cross_port
        self.record_file = record_file
        self.csp = csp
        self.isolated = isolated
        self.verbose = verbose
        artifacts = os.environ.get("TARNWICK_ARTIFACTS")
        self.log_dir = pathlib.Path(log_dir or artifacts or tempfile.gettempdir())
        self.proc = None
        self.origin = None  # known once started
        self.cross_origin = None
        self._scratch = None
        self.log_path = None

    def start(self, timeout=START_TIMEOUT):
        self._scratch = tempfile.TemporaryDirectory(prefix="tarnwick-fixture-")
        ready = pathlib.Path(self._scratch.name) / "ready.json"
        args = [sys.executable, str(SERVE), "--build-dir", str(self.build_dir), "--port", str(self.port),
                "--cross-port", str(self.cross_port), "--ready-file", str(ready)]
        if self.record_file:
            args += ["--record", str(self.record_file)]
        if not self.csp:
            args.append("--no-csp")
        if self.isolated:
            args.append("--isolated")
        if self.verbose:
            args.append("--verbose")
        self.log_dir.mkdir(parents=True, exist_ok=True)
        self.log_path = self.log_dir / f"fixture-server-{os.getpid()}-{int(time.time() * 1000)}.log"
        with open(self.log_path, "wb") as log:
            self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + timeout
        while not ready.exists():
            if self.proc.poll() is not None:
                raise AssertionError(f"the fixture server exited with {self.proc.returncode}:\n{self.log()}")
            if time.monotonic() >= deadline:
                self.stop()
                raise AssertionError(f"the fixture server did not start within {timeout:.0f} s:\n{self.log()}")
            time.sleep(POLL_INTERVAL)
        origins = json.loads(ready.read_text())
        super().__init__(origins["app"], self.cafile)
        self.cross_origin = origins["cross"]
        # Listening is not answering: one real request proves TLS and the handler work.
        while True:
            try:
                self.records()
                return self
            except (OSError, AssertionError) as error:
                if time.monotonic() >= deadline:
                    self.stop()
                    raise AssertionError(f"the fixture server does not answer: {error}\n{self.log()}") from None
                time.sleep(POLL_INTERVAL)

    def cross(self):
        """A client for the second origin (its pages and POST /__record)."""
        return FixtureClient(self.cross_origin, self.cafile)

    def log(self):
        try:
            return self.log_path.read_text(errors="replace")[-4000:]
        except (OSError, AttributeError):
            return ""

    def stop(self, timeout=STOP_TIMEOUT):
        """SIGTERM, then SIGKILL if it does not end; returns the exit status."""
        status = None
        if self.proc is not None:
            stop_process(self.proc, timeout)
            status = self.proc.returncode
        if self._scratch is not None:
            self._scratch.cleanup()
            self._scratch = None
        return status

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False


def port_free(port, host="127.0.0.1"):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind((host, port))
            return True
        except OSError:
            return False


def start_fixture(timeout=900.0, **options):
    """The fixture server on the build's fixed ports (APP_PORT and CROSS_PORT), once they are
    free: another run on this machine may hold them for a while. Raises when they stay taken past
    the timeout."""
    deadline = time.monotonic() + timeout
    while True:
        while not (port_free(APP_PORT) and port_free(CROSS_PORT)):
            if time.monotonic() >= deadline:
                raise AssertionError(f"the fixture ports {APP_PORT} and {CROSS_PORT} stayed taken")
            time.sleep(0.2)
        try:
            return FixtureServer(**options).start()
        except AssertionError:
            if time.monotonic() >= deadline:
                raise
            time.sleep(2.0)  # taken between the check and the start: wait again
