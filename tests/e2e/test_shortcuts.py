"""The reload and quit keys go through the page first, as closing the window does: real
keystrokes to the shell's window with xdotool, the fixture app answering (or not) the
challenge, real boxes. The keys the menu shows fire their items as a person types them (Help's
Shift+Ctrl+/, the tab keys, F11 under a real window manager), and the editing keys reach the
page first: what it handles itself stays with it."""

import subprocess

from harness import clipboard, geometry, holds_for, main, wait_until
from navigation_support import (NOTICE_TITLE, UNSAVED_REFUSAL, Session, boxes, install_stub_browser,
                                keep_working, no_box_for, notices, opened_urls, press, wait_for_notice)
from real_desktop import WindowManager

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
        no_box_for(RELOAD_TITLE, 1.0)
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
        # The shell marks the document connected once it has finished loading.
        wait_until(lambda: s.shell.stderr().count("main document connected") == 2, "the silent page connected")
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


def test_the_help_key_the_menu_shows_opens_help():
    opened = install_stub_browser()
    with Session() as s:
        # Shift+Ctrl+/ as typed: GTK delivers the "/" key with Shift held as "question".
        press(s.window, "ctrl+shift+slash")
        wait_until(lambda: opened_urls(opened), "the help site in the browser")
        assert opened_urls(opened) == ["https://help.tarnwick.io"], opened_urls(opened)


def test_the_previous_tab_key_reaches_the_page():
    with Session() as s:
        assert s.run("navigation-opt-in", on=True)["ok"]
        for key, tab in (("ctrl+shift+Tab", "previous"), ("ctrl+Tab", "next")):
            since = s.fx.mark()
            press(s.window, key)
            event = s.fx.wait_for(kind="navigate-event", loadId=s.load_id, since=since)
            assert event["detail"] == {"action": "tab", "tab": tab}, (key, event)


def field(s):
    return s.run("field-state")["result"]


def test_editing_keys_edit_the_page_and_a_key_the_page_owns_stays_with_it():
    with Session() as s:
        assert s.run("edit-field", text="")["result"]["focused"]
        subprocess.run(["xdotool", "windowfocus", "--sync", str(s.window)], check=False, timeout=20)
        subprocess.run(["xdotool", "type", "--delay", "40", "tarn lake"], check=True, timeout=20)
        wait_until(lambda: field(s)["value"] == "tarn lake", "the typed text")

        steps = [
            ("ctrl+a", lambda f: f["selectionStart"] == 0 and f["selectionEnd"] == 9),
            ("ctrl+x", lambda f: f["value"] == "" and clipboard() == "tarn lake"),
            ("ctrl+v", lambda f: f["value"] == "tarn lake"),
            ("ctrl+v", lambda f: f["value"] == "tarn laketarn lake"),
            ("ctrl+z", lambda f: f["value"] == "tarn lake"),
            ("ctrl+shift+z", lambda f: f["value"] == "tarn laketarn lake"),
        ]
        for key, done in steps:
            press(s.window, key)
            wait_until(lambda: done(field(s)), f"{key} to act on the field", timeout=10)

        # An editor that does its own select-all and undo: it sees both keys, and neither the
        # engine nor the menu acts on them as well.
        s.run("own-keys", keys=["ctrl+a", "ctrl+z"])
        since = s.fx.mark()
        for key in ("ctrl+a", "ctrl+z"):
            press(s.window, key)
            s.fx.wait_for(kind="owned-key", key=key, since=since)
        # Meant to last: an engine or menu action on the keys would show in the field meanwhile.
        untouched = lambda f: f["value"] == "tarn laketarn lake" and f["selectionStart"] == f["selectionEnd"] == 18
        holds_for(0.5, lambda: untouched(field(s)), "the engine or the menu acted on a key the page owns")
        after = field(s)
        assert after["value"] == "tarn laketarn lake", after
        assert after["selectionStart"] == after["selectionEnd"] == 18, after
        assert s.shell.alive()


def test_f11_puts_the_window_in_full_screen_and_back():
    with WindowManager(), Session() as s:
        normal = geometry(s.window)
        assert normal["width"] < 1920, normal
        press(s.window, "F11")
        wait_until(lambda: geometry(s.window)["width"] == 1920 and geometry(s.window)["height"] == 1200,
                   "the window to fill the screen", timeout=10)
        press(s.window, "F11")
        wait_until(lambda: geometry(s.window)["width"] == normal["width"], "the window back at its size", timeout=10)
        assert s.shell.alive()


if __name__ == "__main__":
    main([test_quit_key_on_a_settled_page_quits,
          test_quit_key_with_unsaved_work_asks_and_escape_keeps_working,
          test_reload_key_only_when_the_page_allows_it,
          test_reload_key_on_a_page_that_never_reported_reloads_after_the_watchdog,
          test_the_help_key_the_menu_shows_opens_help,
          test_the_previous_tab_key_reaches_the_page,
          test_editing_keys_edit_the_page_and_a_key_the_page_owns_stays_with_it,
          test_f11_puts_the_window_in_full_screen_and_back])
