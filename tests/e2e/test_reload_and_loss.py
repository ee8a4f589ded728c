"""Reload and quit when the document is not what it was: a route the page changed in place, and a
web process that died (while the page reported a call, or with a document window open): the user
is told at once, with Reload one click away, and nothing reloads unasked. Real binary under
openbox, fixture app, real keystrokes (xdotool) and a real kill -9 of the engine's web process."""

import os
import pathlib
import signal

from harness import group_members, holds_for, main, screenshot, wait_until
from navigation_support import (Session, accept, boxes, document_windows, loaded, no_box_for, notices, open_document,
                                press)
from real_desktop import WindowManager

NOTICE_TITLE = "Tarnwick"
RELOAD_TITLE = "Reload this page?"
QUIT_TITLE = "Quit Tarnwick?"
LOST_TITLE = "The page stopped working"
DOCUMENT_LOST = ("A document window stopped working and was closed. Open the document again from the application "
                 "to view or print it.")


def web_processes(shell_pid):
    """The engine's web processes: helpers the shell started, so in its process group."""
    found = []
    for pid in group_members(shell_pid):
        try:
            command = pathlib.Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[0]
        except OSError:
            continue
        if command.endswith(b"WebKitWebProcess"):
            found.append(pid)
    return found


def in_a_call(s):
    """The page reports a call, and the shell accepted it."""
    ack = s.run("state", busyReasons=["call"], callToken="auto")
    reply = s.fx.call_result(ack)
    assert reply["kind"] == "reply" and reply["outcome"] == "resolved", reply


def kill_the_web_process(s):
    processes = web_processes(s.shell.pid)
    assert processes, "no web process below the shell"
    for pid in processes:
        os.kill(pid, signal.SIGKILL)
    wait_until(lambda: "main document lost" in s.shell.stderr(), "the shell to see its document lost")


def lost_box(s):
    """The box that tells of the lost page: it comes at once, and until it is answered nothing
    loads again."""
    box = wait_until(lambda: boxes(LOST_TITLE), "the box telling of the lost page", timeout=10)
    assert len(box) == 1, box
    screenshot("lost-page")
    holds_for(1.0, lambda: not s.fx.records(kind="load", role="app", isTop=True)[1:], "the page reloaded by itself")
    return box[0]


def fresh_load(s, path):
    return s.fx.wait_for(lambda r: r["loadId"] != s.load_id, kind="load", role="app", isTop=True, path=path,
                         timeout=30)


def test_reload_after_a_route_change_passes_its_own_check():
    with Session() as s:
        # Not ready: the page answers the challenge unsettled, so the fallback commits the reload
        # itself, and only the shell's own record lets it past the navigation check.
        s.run("state", ready=False)
        moved = s.run("push-state", path="/dashboard/quotes/7")["result"]
        assert moved["path"] == "/dashboard/quotes/7", moved
        press(s.window, "ctrl+r")
        s.fx.wait_for(lambda r: r["detail"]["action"] == "reload", kind="challenge", loadId=s.load_id)
        fresh = fresh_load(s, "/dashboard/quotes/7")
        s.fx.wait_for(kind="handle", loadId=fresh["loadId"])
        no_box_for(NOTICE_TITLE, 1.5)
        assert not boxes(RELOAD_TITLE)


def test_reload_brings_the_app_back_after_its_web_process_died_in_a_call():
    with WindowManager(), Session() as s:
        in_a_call(s)
        kill_the_web_process(s)
        # Reload is one click away in the box.
        accept(lost_box(s))
        # The last application URL the window committed: the engine forgot it with its process.
        fresh = fresh_load(s, s.load["path"])
        s.fx.wait_for(kind="handle", loadId=fresh["loadId"])
        # No challenge went to a page that was gone, and nothing was asked or refused.
        assert not s.fx.records(kind="challenge", loadId=s.load_id)
        no_box_for(NOTICE_TITLE, 1.0)
        assert not boxes(LOST_TITLE)
        assert s.shell.alive()


def test_quit_ends_the_app_after_its_web_process_died_in_a_call():
    with WindowManager(), Session() as s:
        in_a_call(s)
        kill_the_web_process(s)
        # Not now: the window stays as it is, and the menu's keys still work.
        press(lost_box(s), "Escape")
        wait_until(lambda: not boxes(LOST_TITLE), "the box to close")
        holds_for(1.0, lambda: len(s.fx.records(kind="load", role="app", isTop=True)) == 1, "the page reloaded by itself")
        press(s.window, "ctrl+q")
        status = s.shell.wait_exit(timeout=10)
        assert status == 0, (status, s.shell.stderr())


def test_a_document_window_whose_web_process_died_is_closed_and_the_user_told():
    with WindowManager(), Session() as s:
        open_document(s, "blank", "Quote blank")
        wait_until(lambda: loaded(s, "blank"), "the written document", timeout=20)
        # The document window's page lives in the web process of the page that opened it.
        kill_the_web_process(s)
        wait_until(lambda: not document_windows(), "the dead document window to close", timeout=10)
        # Both losses are told, one box at a time, in the order the engine reported them; Reload
        # then goes ahead, with no document window left to hold it up.
        seen = []
        while len(seen) < 2:
            box = wait_until(lambda: boxes(LOST_TITLE) or boxes(NOTICE_TITLE), "the next box", timeout=10)[0]
            if boxes(LOST_TITLE):
                seen.append("lost")
                accept(box)
            else:
                seen.append("notice")
                press(box, "Return")
            wait_until(lambda: box not in boxes(LOST_TITLE) + boxes(NOTICE_TITLE), "the box to close")
        assert sorted(seen) == ["lost", "notice"], seen
        fresh = fresh_load(s, s.load["path"])
        s.fx.wait_for(kind="handle", loadId=fresh["loadId"])
        assert notices(s.shell) == [DOCUMENT_LOST], notices(s.shell)
        assert s.shell.alive()


if __name__ == "__main__":
    main([test_reload_after_a_route_change_passes_its_own_check,
          test_reload_brings_the_app_back_after_its_web_process_died_in_a_call,
          test_quit_ends_the_app_after_its_web_process_died_in_a_call,
          test_a_document_window_whose_web_process_died_is_closed_and_the_user_told])
