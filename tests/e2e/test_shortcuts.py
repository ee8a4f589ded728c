"""The reload and quit keys go through the page first, as closing the window does: real
keystrokes to the shell's window with xdotool, the fixture app answering (or not) the
challenge, real boxes."""

import time

from harness import main, wait_until
from navigation_support import (NOTICE_TITLE, QUIT_TITLE, UNSAVED_REFUSAL, Session, boxes, keep_working, no_box_for,
                                notices, press, wait_for_notice)

RELOAD_TITLE = "Reload this page?"


def challenge(s, load_id, action, since=0):
    return s.fx.wait_for(lambda r: (r.get("detail") or {}).get("action") == action, since=since,
                         kind="challenge", loadId=load_id)


def top_loads(s):
    return [record["loadId"] for record in s.fx.records(kind="load", role="app", isTop=True)]


def test_quit_key_on_a_settled_page_quits():
    with Session() as s:
        s.run("auto-answer", mode="settled")
        press(s.window, "ctrl+q")
        challenge(s, s.load_id, "quit")
        status = s.shell.wait_exit(timeout=10)
        assert status == 0, (status, s.shell.stderr())


def test_quit_key_with_unsaved_work_asks_and_escape_keeps_working():
    with Session() as s:
        s.run("auto-answer", mode="unsaved-work")
        press(s.window, "ctrl+q")
        challenge(s, s.load_id, "quit")
        keep_working(s.shell)
        s.still_on_home()


def test_reload_key_only_when_the_page_allows_it():
    with Session() as s:
        # Unsaved work: the page answers the challenge with it, and the document stays.
        s.run("state", busyReasons=["unsaved-work"])
        press(s.window, "ctrl+r")
        challenge(s, s.load_id, "reload")
        # A busy reason in the answer leaves the fallback nothing to ask: a notice, no reload box.
        shown = wait_for_notice(s.shell, UNSAVED_REFUSAL)
        assert not boxes(RELOAD_TITLE)
        press(shown[0], "Escape")
        wait_until(lambda: not boxes(NOTICE_TITLE), "the refusal to close")
        time.sleep(1.0)
        assert not boxes(RELOAD_TITLE)
        s.still_on_home()

        # Clean: the page approves and a new document of the same route starts.
        mark = s.fx.mark()
        s.run("state", busyReasons=[])
        press(s.window, "ctrl+r")
        challenge(s, s.load_id, "reload", since=mark)
        fresh = s.fx.wait_for(lambda r: r["loadId"] != s.load_id, kind="load", role="app", isTop=True)
        assert fresh["path"] == s.load["path"], fresh
        no_box_for(NOTICE_TITLE, 1.0)


def test_reload_key_on_a_page_that_never_reported_reloads_after_the_watchdog():
    with Session() as s:
        # A connected page of the application that has not reported yet, and stays silent.
        s.run("navigate", url="/dashboard?silent=1")
        silent = s.fx.wait_for(lambda r: "silent=1" in r["href"], kind="load", role="app", isTop=True)
        s.fx.wait_for(kind="handle", loadId=silent["loadId"])
        time.sleep(1.0)  # the shell marks the document connected once it has finished loading
        assert not s.fx.records(kind="call", loadId=silent["loadId"]), "the silent page reported"

        press(s.window, "ctrl+r")
        challenge(s, silent["loadId"], "reload")

        # Nobody answers; after the watchdog the native fallback decides. Without a report there is
        # no busy reason, so it reloads at once: no box asks.
        seen = {s.load_id, silent["loadId"]}

        def reloaded():
            assert not boxes(RELOAD_TITLE), "the fallback asked instead of reloading"
            return [load for load in top_loads(s) if load not in seen]
        wait_until(reloaded, "the fallback to reload", timeout=15)
        fresh = s.fx.wait_for(lambda r: r["loadId"] not in seen, kind="load", role="app", isTop=True, timeout=15)
        assert "silent=1" in fresh["href"], fresh
        # The reload passed its own navigation check: no refusal notice, and the shell still runs.
        no_box_for(NOTICE_TITLE, 1.5)
        assert not boxes(RELOAD_TITLE)
        assert notices(s.shell) == [], notices(s.shell)
        assert s.shell.alive()


if __name__ == "__main__":
    main([test_quit_key_on_a_settled_page_quits,
          test_quit_key_with_unsaved_work_asks_and_escape_keeps_working,
          test_reload_key_only_when_the_page_allows_it,
          test_reload_key_on_a_page_that_never_reported_reloads_after_the_watchdog])
