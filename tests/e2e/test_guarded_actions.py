"""Quit and reload are the page's call first: closing the window asks the page, and the answer
(or the user, in the shell's box) decides. Real binary, fixture app, real window-manager close
requests and keystrokes."""


from harness import close_window, holds_for, main, set_keep_running, wait_until
from navigation_support import (CALL_REFUSAL, NAVIGATION_BUSY, NOTICE_TITLE, QUIT_TITLE, Session, accept, boxes,
                                keep_working, no_box_for, notices, press, wait_for_notice)



def test_settled_page_lets_the_close_quit():
    with Session() as s:
        s.run("auto-answer", mode="settled")
        close_window(s.window)
        s.fx.wait_for(kind="challenge", loadId=s.load_id)
        status = s.shell.wait_exit(timeout=10)
        assert status == 0, (status, s.shell.stderr())


def test_unsaved_work_asks_and_keep_working_keeps_the_window():
    with Session() as s:
        s.run("auto-answer", mode="unsaved-work")
        close_window(s.window)
        keep_working(s.shell)
        s.fx.wait_for(kind="release", loadId=s.load_id)
        s.still_on_home()

        # Asked again, "Quit anyway" ends it.
        close_window(s.window)
        box = wait_until(lambda: boxes(QUIT_TITLE), "the second quit box")
        accept(box[0])
        status = s.shell.wait_exit(timeout=10)
        assert status == 0, (status, s.shell.stderr())


def test_a_reported_call_refuses_the_quit():
    with Session() as s:
        s.run("auto-answer", mode="call")
        close_window(s.window)
        # The fallback shows no box to quit anyway: only the notice.
        notice = wait_for_notice(s.shell, CALL_REFUSAL)
        assert not boxes(QUIT_TITLE)
        press(notice[0], "Return")
        holds_for(1.0, s.shell.alive, "the shell quit during a call")
        s.still_on_home()


def test_reload_only_when_the_page_allows_it():
    with Session() as s:
        fx = s.fx
        # Busy: the page's own reload is refused with a notice, and the document stays.
        s.run("state", busyReasons=["unsaved-work"])
        s.run("navigate", how="reload", url="")
        notice = wait_for_notice(s.shell, NAVIGATION_BUSY)
        press(notice[0], "Return")
        s.run("probe")
        s.still_on_home()
        # Clean: the same reload goes through and a new document of the application starts.
        s.run("state", busyReasons=[])
        s.run("navigate", how="reload", url="")
        fresh = fx.wait_for(lambda r: r["loadId"] != s.load_id, kind="load", role="app", isTop=True)
        assert fresh["path"] == s.load["path"], fresh
        no_box_for(NOTICE_TITLE, 1.0)
        assert notices(s.shell) == [NAVIGATION_BUSY], notices(s.shell)


if __name__ == "__main__":
    # These closes are the guarded quit: keep-running (on by default) would hide the window.
    set_keep_running(False)
    main([test_settled_page_lets_the_close_quit,
          test_unsaved_work_asks_and_keep_working_keeps_the_window,
          test_a_reported_call_refuses_the_quit,
          test_reload_only_when_the_page_allows_it])
