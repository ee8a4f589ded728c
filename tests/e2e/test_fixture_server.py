#!/usr/bin/env python3
"""The fixture server on its own (no shell, no X): routes, the control channel and shutdown.

Runs with a throwaway certificate and free ports, so it never meets a running dev server.
Standalone: python3 tests/e2e/test_fixture_server.py (exit status non-zero on failure).
"""

import html.parser
import json
import pathlib
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import fixture_client  # noqa: E402
from fixture_client import FixtureServer  # noqa: E402


def make_cert(build_dir):
    tls = build_dir / "fixture-tls"
    tls.mkdir(parents=True)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
                    "-keyout", str(tls / "key.pem"), "-out", str(tls / "cert.pem")],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


class PageAudit(html.parser.HTMLParser):
    """Collects what would break under a strict policy: inline code, inline style, foreign assets."""

    def __init__(self):
        super().__init__()
        self.problems = []
        self.scripts = []
        self.root = {}
        self.ids = set()
        self._in_script = False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "html":
            self.root = attrs
        if "id" in attrs:
            self.ids.add(attrs["id"])
        for name in attrs:
            if name.startswith("on") or name == "style":
                self.problems.append(f"<{tag} {name}=...>")
        if tag == "style":
            self.problems.append("<style> element")
        if tag == "script":
            self._in_script = True
            src = attrs.get("src")
            if not src or not src.startswith("/static/"):
                self.problems.append(f"script not from /static/: {src!r}")
            self.scripts.append(src)
        if tag == "link" and not attrs.get("href", "").startswith("/static/"):
            self.problems.append(f"link not from /static/: {attrs.get('href')!r}")

    def handle_endtag(self, tag):
        if tag == "script":
            self._in_script = False

    def handle_data(self, data):
        if self._in_script and data.strip():
            self.problems.append("inline script text")


class FixtureServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="tarnwick-fixture-test-")
        cls.build_dir = pathlib.Path(cls.scratch.name) / "build"
        make_cert(cls.build_dir)
        cls.record_file = pathlib.Path(cls.scratch.name) / "records.jsonl"
        cls.fx = FixtureServer(build_dir=cls.build_dir, port=0, cross_port=0, record_file=cls.record_file,
                               log_dir=pathlib.Path(cls.scratch.name))
        cls.fx.start()
        cls.cross = cls.fx.cross()

    @classmethod
    def tearDownClass(cls):
        cls.fx.stop()
        cls.scratch.cleanup()

    def setUp(self):
        self.fx.reset()

    def get(self, client, path, **kwargs):
        return client.request("GET", path, **kwargs)

    def test_routes_of_both_origins(self):
        app_page, frame_page, external_page = "data-role=\"app\"", "data-role=\"frame\"", "data-role=\"external\""
        cases = [
            (self.fx, "/dashboard", 200, app_page),
            (self.fx, "/dashboard/", 200, app_page),
            (self.fx, "/dashboard/customers/pipeline?tab=1", 200, app_page),
            (self.fx, "/dashboard/settings", 200, app_page),
            (self.fx, "/comms", 200, app_page),
            (self.fx, "/comms/", 200, app_page),
            (self.fx, "/dashboard/frame?frameId=f", 200, frame_page),
            (self.fx, "/external", 200, external_page),
            (self.fx, "/static/app.js", 200, "tarnwick-desktop-ready"),
            (self.fx, "/static/app.css", 200, "min-height"),
            (self.fx, "/elsewhere", 404, None),
            (self.fx, "/frame", 404, None),  # the cross-origin frame lives only on the second origin
            (self.fx, "/static/../serve.py", 404, None),
            (self.fx, "/static/%2e%2e/index.html", 404, None),
            (self.fx, "/static/%2fetc%2fpasswd", 404, None),
            (self.fx, "/static/", 404, None),
            (self.cross, "/frame?frameId=x", 200, frame_page),
            (self.cross, "/external", 200, external_page),
            (self.cross, "/static/frame.js", 200, "frameId"),
            (self.cross, "/dashboard", 404, None),
            (self.cross, "/__records", 404, None),
        ]
        for client, path, status, needle in cases:
            with self.subTest(origin=client.origin, path=path):
                got, headers, body = self.get(client, path)
                self.assertEqual(got, status)
                self.assertEqual(headers.get("Cache-Control"), "no-store")
                if needle:
                    self.assertIn(needle, body.decode())

    def test_root_redirects_to_dashboard(self):
        status, headers, _ = self.get(self.fx, "/")
        self.assertEqual((status, headers.get("Location")), (302, "/dashboard"))

    def test_pages_hold_under_a_strict_policy(self):
        for client, path in [(self.fx, "/dashboard/inbox"), (self.fx, "/dashboard/frame"), (self.fx, "/external"),
                             (self.cross, "/frame")]:
            with self.subTest(origin=client.origin, path=path):
                status, headers, body = self.get(client, path)
                self.assertEqual(status, 200)
                self.assertIn("script-src 'self'", headers.get("Content-Security-Policy", ""))
                self.assertEqual(headers.get("Content-Type"), "text/html; charset=utf-8")
                audit = PageAudit()
                audit.feed(body.decode())
                self.assertEqual(audit.problems, [])
                self.assertEqual(audit.root.get("data-cross-origin"), self.fx.cross_origin)
                self.assertEqual(audit.root.get("data-app-origin"), self.fx.origin)
                self.assertEqual(audit.scripts[0], "/static/common.js")
                for script in audit.scripts:
                    self.assertEqual(self.get(client, script)[0], 200)

    def test_controls_have_their_ids(self):
        audit = PageAudit()
        audit.feed(self.get(self.fx, "/dashboard")[2].decode())
        wanted = {"btn-unsaved", "btn-clear", "btn-call-start", "btn-call-end", "btn-frame-same", "btn-frame-cross",
                  "link-internal", "link-external", "link-external-blank", "link-other-origin", "settings-panel"}
        self.assertEqual(wanted - audit.ids, set())

    def test_unknown_host_names_are_refused(self):
        port = self.fx.origin.rsplit(":", 1)[1]
        for host in (f"evil.example:{port}", "localhost:1", ""):
            with self.subTest(host=host):
                self.assertEqual(self.get(self.fx, "/dashboard", headers={"Host": host})[0], 421)
        self.assertEqual(self.get(self.fx, "/dashboard", headers={"Host": f"127.0.0.1:{port}"})[0], 200)

    def test_records_are_stamped_bounded_and_kept_in_order(self):
        self.fx.record("first", value=1)
        status, _, _ = self.cross.request("POST", "/__record", {"kind": "second", "serverSeq": -5})
        self.assertEqual(status, 200)
        # A beacon arrives as text/plain; it is still a record.
        self.assertEqual(self.fx.request("POST", "/__record", b'{"kind":"third"}', content_type="text/plain")[0], 200)
        first, second, third = self.fx.records()
        self.assertEqual([r["kind"] for r in (first, second, third)], ["first", "second", "third"])
        self.assertEqual([r["receivedOn"] for r in (first, second, third)], ["app", "cross", "app"])
        self.assertLess(first["serverSeq"], second["serverSeq"])
        self.assertGreater(second["serverSeq"], 0)  # the page cannot set the server's own keys
        self.assertLessEqual(first["serverTime"], third["serverTime"])
        self.assertEqual(self.fx.records(since=second["serverSeq"]), [third])
        self.assertEqual(self.fx.records(kind="second"), [second])

        bad = [(b"x" * (64 * 1024 + 1), 413), (b"{not json", 400), (b"\xff\xfe", 400)]
        for body, status in bad:
            with self.subTest(status=status):
                self.assertEqual(self.fx.request("POST", "/__record", body)[0], status)
        self.assertEqual(len(self.fx.records()), 3)

        lines = [json.loads(line) for line in self.record_file.read_text().splitlines()]
        self.assertIn(first, lines)

    def test_reset_forgets_records_and_commands_but_keeps_counting(self):
        seq = self.fx.record("before")
        first = self.fx.command("probe")
        self.fx.reset()
        self.assertEqual(self.fx.records(), [])
        self.assertEqual(self.poll(0, "L")["commands"], [])
        self.assertGreater(self.fx.record("after"), seq)
        self.assertGreater(self.fx.command("probe"), first)

    def poll(self, since, load):
        status, _, body = self.get(self.fx, f"/__commands?since={since}&load={load}")
        self.assertEqual(status, 200)
        return json.loads(body)

    def test_each_command_goes_to_one_document(self):
        untargeted = self.fx.command("report", busyReasons=["unsaved-work"])
        targeted = self.fx.command("probe", load="L2")
        first = self.poll(0, "L1")
        self.assertEqual(first["commands"], [{"op": "report", "busyReasons": ["unsaved-work"], "id": untargeted}])
        self.assertEqual(first["last"], targeted)
        self.assertEqual(self.poll(0, "L1")["commands"], [])
        self.assertEqual(self.poll(0, "L2")["commands"], [{"op": "probe", "load": "L2", "id": targeted}])
        later = self.fx.command("probe")
        self.assertEqual([c["id"] for c in self.poll(later - 1, "L3")["commands"]], [later])

    def test_malformed_commands_are_refused(self):
        cases = [
            (b'{"op":"probe"}', "text/plain", 415),
            (b'{"op":"probe"}', "application/x-www-form-urlencoded", 415),
            (b'["probe"]', "application/json", 400),
            (b'{"op":3}', "application/json", 400),
            (b'{"op":"probe","load":7}', "application/json", 400),
            (b'{"op":', "application/json", 400),
        ]
        for body, content_type, status in cases:
            with self.subTest(body=body, content_type=content_type):
                self.assertEqual(self.fx.request("POST", "/__command", body, content_type=content_type)[0], status)
        self.assertEqual(self.fx.request("POST", "/__reset", b"{}", content_type="text/plain")[0], 415)
        self.assertEqual(self.cross.request("POST", "/__command", {"op": "probe"})[0], 404)
        self.assertEqual(self.poll(0, "L")["commands"], [])
        # A refused request does not spoil the next one on a fresh connection.
        self.assertIsInstance(self.fx.command("probe"), int)

    def test_client_waits_are_bounded(self):
        self.fx.record("present", n=1)
        self.assertEqual(self.fx.wait_for(kind="present", timeout=2)["n"], 1)
        with self.assertRaisesRegex(AssertionError, "gave up after"):
            self.fx.wait_for(kind="absent", timeout=0.3)
        with self.assertRaisesRegex(AssertionError, "unexpected record"):
            self.fx.expect_none(0.3, kind="present")
        self.fx.expect_none(0.2, kind="absent")

    def test_only_the_fixture_certificate_is_trusted(self):
        port = int(self.fx.origin.rsplit(":", 1)[1])
        with socket.create_connection(("127.0.0.1", port), timeout=5) as raw:
            with self.assertRaises(ssl.SSLCertVerificationError):
                ssl.create_default_context().wrap_socket(raw, server_hostname="localhost")
        # The server is still there for clients that trust it.
        self.assertEqual(self.get(self.fx, "/dashboard")[0], 200)


class ServerProcessTest(unittest.TestCase):
    def test_missing_certificate_is_a_clear_refusal(self):
        with tempfile.TemporaryDirectory() as empty:
            done = subprocess.run([sys.executable, str(fixture_client.SERVE), "--build-dir", empty, "--port", "0",
                                   "--cross-port", "0"], capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 2)
        self.assertIn("fixture-tls/cert.pem", done.stderr)
        self.assertIn("cmake --preset dev", done.stderr)

    def test_terminates_cleanly_and_quietly(self):
        with tempfile.TemporaryDirectory() as scratch:
            build = pathlib.Path(scratch) / "build"
            make_cert(build)
            fx = FixtureServer(build_dir=build, port=0, cross_port=0, log_dir=pathlib.Path(scratch)).start()
            for path in ("/dashboard", "/static/app.js", "/nowhere"):
                fx.request("GET", path)
            for number in (signal.SIGTERM, signal.SIGINT):
                with self.subTest(signal=number):
                    fx.proc.send_signal(number)
                    self.assertEqual(fx.proc.wait(timeout=10), 0)
                    log = fx.log()
                    fx.stop()
                    self.assertNotIn("GET", log)  # no request log unless --verbose
                    self.assertIn("Fixture app at https://localhost:", log)
                    if number == signal.SIGTERM:
                        fx = FixtureServer(build_dir=build, port=0, cross_port=0,
                                           log_dir=pathlib.Path(scratch)).start()


if __name__ == "__main__":
    unittest.main(verbosity=2)
