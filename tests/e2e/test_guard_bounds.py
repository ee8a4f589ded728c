"""The top document's guard holds nothing up and listens to nobody but the shell: srcdoc frames
added and removed by the application or by another origin's frame (with no click) do not slow
the page's own navigation, an approved reload or Quit; the page's own "beforeunload" listener
cannot turn the guard's refusal into the engine's "leave this page?" box; a reload the server
never answers is stopped at its deadline and Reload and Quit answer again; another origin's frame
gets no download from its own document without a click, even when the application made the
frame. Real binary, fixture app, real keystrokes (xdotool)."""

import time
import urllib.parse

from harness import holds_for, main, screenshot, wait_until, windows
from navigation_support import Session, boxes, notices, press

KEPT_OUT = "top-frame document refused before it replaced the page"
RELOAD_TIMED_OUT = ("The page did not reload within 30 seconds, so the reload was stopped. Your current page "
                    "remains open; choose Reload to try again.")
DOWNLOAD_TITLE = "Tarnwick \u2014 Download"
REFUSED_DOWNLOAD = "tarnwick: download refused: not started by the user or the application"


def report(s, **state):
    reply = s.fx.call_result(s.run("state", **state))
    assert reply["outcome"] == "resolved", reply


def timed_navigation(s, path):
    """The page's own navigation to the path: seconds until the new document loaded. The session
    follows the new document."""
    since = s.fx.mark()
    started = time.monotonic()
    s.run("navigate", url=path)
    load = s.fx.wait_for(kind="load", role="app", isTop=True, since=since, timeout=120)
    took = time.monotonic() - started
    s.load_id = load["loadId"]
    s.fx.wait_for(kind="reply", loadId=s.load_id, timeout=30)
    return took


def timed_reload(s):
    """Ctrl+R on a clean page: seconds until the reloaded document loaded."""
    since = s.fx.mark()
    started = time.monotonic()
    press(s.window, "ctrl+r")
    load = s.fx.wait_for(kind="load", role="app", isTop=True, since=since, timeout=120)
    took = time.monotonic() - started
    s.load_id = load["loadId"]
    s.fx.wait_for(kind="reply", loadId=s.load_id, timeout=30)
    return took


def test_srcdoc_frames_hold_up_no_navigation_reload_or_quit():
    with Session() as s:
        report(s, busyReasons=[])
        plain = [timed_navigation(s, "/dashboard/plain"), timed_reload(s)]

        # The application's own bursts, right before each navigation.
        s.run("srcdoc-burst", count=20)
        own = [timed_navigation(s, "/dashboard/own")]
        s.run("srcdoc-burst", count=20)
        own.append(timed_reload(s))

        # Another origin's frame that was never clicked keeps adding and removing twenty srcdoc
        # frames every 50 ms while the page navigates and reloads.
        def busy_frame():
            query = urllib.parse.urlencode({"frameId": "burst", "srcdocBurst": "20", "rounds": "400"})
            s.run("open-frame", url=f"{s.fx.cross_origin}/frame?{query}", frameId="burst")
            s.fx.wait_for(kind="frame-burst", frameId="burst", timeout=20)

        busy_frame()
        foreign = [timed_navigation(s, "/dashboard/foreign")]
        busy_frame()
        foreign.append(timed_reload(s))
        print(f"navigation, reload (s): plain {plain}, own bursts {own}, foreign frame {foreign}", flush=True)
        # Before, each burst held the next navigation 3 s per frame: a minute and more.
        for took in own + foreign:
            assert took < max(plain) + 5, (plain, own, foreign)

        busy_frame()
        started = time.monotonic()
        press(s.window, "ctrl+q")
        assert s.shell.wait_exit(timeout=20) == 0, s.shell.stderr()
        print(f"quit beside the busy frame: {time.monotonic() - started:.2f} s", flush=True)
        assert notices(s.shell) == [], notices(s.shell)


def test_the_pages_own_unload_listener_cannot_talk_over_the_guard():
    with Session() as s:
        report(s, busyReasons=["unsaved-work"])
        before = s.shell.stderr().count(KEPT_OUT)
        for number, kind in enumerate(("empty", "text", "capture")):
            s.run("unload-listener", kind=kind)
            s.run("navigate", url="about:srcdoc")
            wait_until(lambda: s.shell.stderr().count(KEPT_OUT) == before + number + 1, f"{kind}: kept out")
            s.stays_on_home(0.5)
            # Neither the engine's "leave this page?" box nor any other came up.
            assert not windows("DIALOG") and not boxes("Tarnwick"), kind
        # A sub-frame's own srcdoc document loading at the same moment proves nothing about the
        # top's navigation.
        s.run("srcdoc-race")
        wait_until(lambda: s.shell.stderr().count(KEPT_OUT) == before + 4, "the raced top navigation kept out")
        s.stays_on_home(0.5)
        assert "main document lost" not in s.shell.stderr(), s.shell.stderr()

        # The page's own question before a navigation it may leave for is still put to the user,
        # in the engine's words; the default answer keeps the page.
        report(s, busyReasons=[])
        s.run("navigate", url="/dashboard/elsewhere")
        box = wait_until(lambda: boxes("Tarnwick"), "the page's own question")
        screenshot("page-own-leave-question")
        press(box[0], "Return")
        wait_until(lambda: not boxes("Tarnwick"), "the question answered")
        s.stays_on_home(0.5)
        report(s, busyReasons=[])


def test_a_reload_the_server_never_answers_is_stopped_at_its_deadline():
    with Session() as s:
        report(s, busyReasons=[])
        s.run("push-state", path="/__stall")
        started = time.monotonic()
        press(s.window, "ctrl+r")
        s.fx.wait_for(kind="challenge", loadId=s.load_id, timeout=20)
        box = wait_until(lambda: boxes("Tarnwick"), "the reload's deadline notice", timeout=60)
        took = time.monotonic() - started
        print(f"reload stopped after {took:.1f} s", flush=True)
        assert 25 < took < 45, took
        assert RELOAD_TIMED_OUT in notices(s.shell), notices(s.shell)
        screenshot("reload-deadline-notice")
        press(box[0], "Return")
        wait_until(lambda: not boxes("Tarnwick"), "the notice answered")
        # The old page is live, and Quit answers at once.
        s.run("push-state", path="/dashboard")
        report(s, busyReasons=[])
        press(s.window, "ctrl+q")
        assert s.shell.wait_exit(timeout=15) == 0, s.shell.stderr()


def test_another_origins_frame_the_application_made_downloads_only_with_a_click():
    with Session() as s:
        report(s, busyReasons=[])
        # The application embeds another origin's page whose answer is an attachment.
        url = s.fx.cross_origin + "/export/widget.csv?stall=1"
        s.run("open-frame", url=url, frameId="widget")
        wait_until(lambda: REFUSED_DOWNLOAD in s.shell.stderr(), "the frame's download to be refused", timeout=30)
        holds_for(2.0, lambda: not windows(DOWNLOAD_TITLE), "a download window appeared")
        # The application's own frame of its own origin still downloads.
        s.run("open-frame", url="/export/own.csv?stall=1", frameId="own")
        window = wait_until(lambda: windows(DOWNLOAD_TITLE), "the application's own download", timeout=30)
        assert len(window) == 1, window
        s.run("remove-frames")


if __name__ == "__main__":
    main([
        test_srcdoc_frames_hold_up_no_navigation_reload_or_quit,
        test_the_pages_own_unload_listener_cannot_talk_over_the_guard,
        test_a_reload_the_server_never_answers_is_stopped_at_its_deadline,
        test_another_origins_frame_the_application_made_downloads_only_with_a_click,
    ])
