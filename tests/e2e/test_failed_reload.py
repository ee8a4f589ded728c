"""A committed reload that brings no new document (the server closes the connection, a redirect
to another origin is refused, the address is over the length bound) leaves nothing committed:
Reload asks the page again, a busy page's own navigation is still judged, and Quit works. Real
binary, fixture app, real keystrokes (xdotool)."""

from harness import main, wait_until
from navigation_support import NAVIGATION_BUSY, Session, boxes, notices, press, wait_for_notice

EXTERNAL_TITLE = "Open external link"
FAILED = "main load ended without a document"
# The route the page moves to in place before the reload; the reload then asks for it.
CASES = [
    ("the server closes the connection", "/__drop"),
    ("a redirect to another origin", "/__away"),
    ("an address over the length bound", "/dashboard/" + "x" * 8200),
]


def reload_challenges(s, count, what):
    s.fx.wait_for_count(count, lambda r: r["detail"]["action"] == "reload", kind="challenge", loadId=s.load_id)
    wait_until(lambda: s.shell.stderr().count(FAILED) >= count, what)
    # A redirect away is offered to the browser; the user declines.
    for box in boxes(EXTERNAL_TITLE):
        press(box, "Escape")
    wait_until(lambda: not boxes(EXTERNAL_TITLE), "the browser offer answered")


def test_a_reload_that_brings_no_document_leaves_reload_navigation_and_quit_working():
    for name, path in CASES:
        with Session() as s:
            s.run("push-state", path=path)
            press(s.window, "ctrl+r")
            reload_challenges(s, 1, f"{name}: the reload to fail")
            # Nothing is left committed: the next reload goes to the page again, not to the
            # "another desktop action" refusal.
            press(s.window, "ctrl+r")
            reload_challenges(s, 2, f"{name}: the second reload to fail")
            assert notices(s.shell) == [], (name, notices(s.shell))

            # Back on a route the page can report from (an over-long address cannot).
            s.run("push-state", path="/dashboard")
            reply = s.fx.call_result(s.run("state", busyReasons=["unsaved-work"]))
            assert reply["outcome"] == "resolved", (name, reply)
            # The busy page's own navigation is judged, not let through as the reload.
            s.run("navigate", how="assign", url="/dashboard/elsewhere")
            box = wait_for_notice(s.shell, NAVIGATION_BUSY)
            press(box[0], "Return")
            wait_until(lambda: not boxes("Tarnwick"), "the notice answered")
            s.still_on_home()

            reply = s.fx.call_result(s.run("state", busyReasons=[]))
            assert reply["outcome"] == "resolved", (name, reply)
            press(s.window, "ctrl+q")
            status = s.shell.wait_exit(timeout=15)
            assert status == 0, (name, status, s.shell.stderr())


if __name__ == "__main__":
    main([test_a_reload_that_brings_no_document_leaves_reload_navigation_and_quit_working])
