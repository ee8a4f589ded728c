"""Shared set-up for the end-to-end tests that drive the fixture app in the real shell: the
fixture server, a stub browser that records what it was asked to open, and the shell started
on the connected home page."""

import os
import pathlib
import stat
import subprocess

from fixture_client import start_fixture
from harness import Tarnwick, fresh_folder, geometry, holds_for, wait_for_window, wait_until, windows, xdotool

BOX = "DIALOG"


def install_stub_browser():
    """Makes a script the desktop's default handler for http(s) links (what
    g_app_info_launch_default_for_uri asks under this test's fresh home); returns the file each
    URL it is asked to open is appended to."""
    folder = fresh_folder("stub-browser")
    opened = folder / "opened.txt"
    script = folder / "browser.sh"
    script.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{opened}'\n")
    script.chmod(script.stat().st_mode | stat.S_IXUSR)
    applications = pathlib.Path(os.environ["XDG_DATA_HOME"]) / "applications"
    applications.mkdir(parents=True, exist_ok=True)
    (applications / "stub-browser.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Stub browser\n"
        f"Exec={script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n")
    config = pathlib.Path(os.environ["XDG_CONFIG_HOME"])
    config.mkdir(parents=True, exist_ok=True)
    (config / "mimeapps.list").write_text(
        "[Default Applications]\nx-scheme-handler/http=stub-browser.desktop\n"
        "x-scheme-handler/https=stub-browser.desktop\n")
    return opened


def opened_urls(opened):
    try:
        return [line for line in opened.read_text().splitlines() if line]
    except OSError:
        return []


def press(window, key):
    """A real keystroke to a box: focus it, then type through XTEST. (Sending the key to a window
    that goes away half-way can leave the key held down on the server, closing every later box.)"""
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], check=False, timeout=20)
    subprocess.run(["xdotool", "key", key], check=True, timeout=20)
    subprocess.run(["xdotool", "keyup", key], check=False, timeout=20)


def accept(window):
    """The affirmative answer by keyboard: the box opens with the focus on its leftmost, safe
    button (Cancel, "Keep working"); Tab moves it to the affirmative one on the right."""
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], check=False, timeout=20)
    subprocess.run(["xdotool", "key", "Tab", "Return"], check=True, timeout=20)
    subprocess.run(["xdotool", "keyup", "Tab", "Return"], check=False, timeout=20)


def boxes(title):
    # xdotool matches names as a regular expression ("Quit Tarnwick?" has a "?").
    pattern = "".join("\\" + c if c in ".?*+()[]{}|^$\\" else c for c in title)
    return windows(pattern, kind=BOX)


QUIT_TITLE = "Quit Tarnwick?"


def keep_working(shell):
    """Answers the one "Quit Tarnwick?" box with "Keep working" (Escape, the safe default) and
    checks that the shell stays."""
    box = wait_until(lambda: boxes(QUIT_TITLE), "the quit box")
    assert len(box) == 1, box
    press(box[0], "Escape")
    wait_until(lambda: not boxes(QUIT_TITLE), "the quit box to close")
    holds_for(1.0, shell.alive, "the shell quit although the user kept working")


DOCUMENT_TITLE = "Tarnwick \u2014 Document"
NOTICE_TITLE = "Tarnwick"
CALL_REFUSAL = "Finish the current call before reloading or quitting. Your call remains open."
UNSAVED_REFUSAL = "Save or discard your unsaved changes before trying again. Your current page remains open."
NAVIGATION_BUSY = ("Navigation was stopped to protect active work. Finish the call or pending operation, and save "
                   "changes before trying again.")


def notices(shell):
    """The texts of the notices the shell has shown, in order (it logs each one with TARNWICK_LOG=1)."""
    prefix = "tarnwick: notice: "
    return [line[len(prefix):] for line in shell.stderr().splitlines() if line.startswith(prefix)]


def wait_for_notice(shell, text):
    """Waits for the notice box and checks that it is the only notice and says exactly text; returns
    the box."""
    box = wait_until(lambda: boxes(NOTICE_TITLE), f"the notice {text!r}")
    assert notices(shell) == [text], notices(shell)
    return box


def no_box_for(title, seconds):
    """Fails if a box with the title shows up within the time."""
    holds_for(seconds, lambda: not boxes(title), f"a box titled {title!r} appeared")


def connected(fx, shell):
    """Waits for the home page to load and make its first report, which connects it; returns its
    load id."""
    load = fx.wait_for(kind="load", role="app", isTop=True, timeout=60)
    fx.wait_for(kind="handle", loadId=load["loadId"])
    fx.wait_for(kind="reply", loadId=load["loadId"])
    assert shell.alive(), shell.stderr()
    return load["loadId"]


def call(s, token="auto"):
    """The page reports a call in progress; returns the call's token."""
    ack = s.run("state", busyReasons=["call"], ready=True, callToken=token)
    reply = s.fx.call_result(ack)
    assert reply["kind"] == "reply" and reply["outcome"] == "resolved", reply
    return ack["result"]["callToken"]


def end_call(s):
    """The page reports that the call has ended."""
    ack = s.run("state", busyReasons=[], callToken=None)
    reply = s.fx.call_result(ack)
    assert reply["kind"] == "reply" and reply["outcome"] == "resolved", reply


class Session:
    """The fixture server (started with the options given, e.g. csp=False) and one shell on the
    connected home page."""

    def __init__(self, **fixture_options):
        self.fixture_options = fixture_options

    def __enter__(self):
        self.fx = start_fixture(**self.fixture_options)
        try:
            self.shell = Tarnwick(env={"TARNWICK_LOG": "1"}).start()
            self.window = wait_for_window("Tarnwick")
            self.load = self.fx.wait_for(kind="load", role="app", isTop=True, timeout=60)
            self.load_id = self.load["loadId"]
            self.fx.wait_for(kind="handle", loadId=self.load_id)
            # The page's first report connects it.
            self.fx.wait_for(kind="reply", loadId=self.load_id)
        except BaseException:
            self.fx.stop()
            raise
        return self

    def run(self, op, **fields):
        return self.fx.run(op, load=self.load_id, **fields)

    def still_on_home(self):
        """The document that loaded first still answers commands: nothing replaced it."""
        ack = self.run("probe")
        assert ack["ok"], ack
        loads = self.fx.records(kind="load", isTop=True)
        assert [record["loadId"] for record in loads] == [self.load_id], loads
        return True

    def stays_on_home(self, seconds):
        """The first document stays in place for as long as a navigation that replaced it would
        take to commit (the shell refuses some of them silently, so there is no event to wait for)."""
        holds_for(seconds, self.still_on_home, "the home document was replaced")

    def __exit__(self, *exc):
        self.shell.stop()
        self.fx.stop()
        return False


# ---- Document windows and the page's own elements ----------------------------------------------

def document_windows():
    return windows(DOCUMENT_TITLE)


def click(s, target):
    """A real click on the page's element (the engine opens windows from a user's click only)."""
    ack = s.run("locate", target=target)
    assert ack["ok"], ack
    centre = ack["result"]["center"]
    # The page's coordinates start at the webview's corner. The window draws its own title bar
    # above the webview and a resize border of equal width on each side, so the webview sits at
    # the bottom centre of the X window.
    viewport = ack["result"]["viewport"]
    outer = geometry(s.window)
    border = max(0, (outer["width"] - viewport["width"]) // 2)
    top = max(0, outer["height"] - viewport["height"] - border)
    xdotool("mousemove", "--window", str(s.window), "--sync", str(border + centre["x"]), str(top + centre["y"]))
    xdotool("click", "1")


def open_document(s, kind, text, **options):
    before = set(document_windows())
    ack = s.run("open-document", kind=kind, text=text, **options)
    assert ack["ok"], ack
    since = s.fx.mark()
    click(s, "document-opener")
    opened = s.fx.wait_for(kind="document-opened", since=since)
    assert opened["returnedWindow"], opened
    return wait_until(lambda: next(iter(set(document_windows()) - before), None), f"a {kind} document window")


def loaded(s, kind):
    probe = s.run("document-probe")["result"]
    if not probe["open"] or not probe["hasApi"]:
        return None
    if kind != "empty" and f"Quote {kind}" not in (probe["text"] or ""):
        return None
    return probe


def print_dialog():
    found = windows("Print", kind="DIALOG")
    return found[0] if len(found) == 1 else None


def type_name(panel, path):
    """The user types where the export goes into the save panel's name field (its top row)."""
    # Once the panel has its size: a click before that lands on whatever is below it.
    wait_until(lambda: geometry(panel)["map_state"] == "IsViewable" and geometry(panel)["width"] > 500,
               "the save panel laid out")
    xdotool("windowfocus", "--sync", str(panel))
    xdotool("mousemove", "--window", str(panel), "--sync", "500", "30")
    xdotool("click", "1")
    xdotool("key", "ctrl+a")
    xdotool("type", "--delay", "20", str(path))


def save_to(panel, path):
    """The user types where the export goes and presses Return."""
    type_name(panel, path)
    xdotool("key", "Return")
