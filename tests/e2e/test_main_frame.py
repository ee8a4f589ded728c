"""Every document that could take the main window's top frame is judged first: empty about:
documents, back/forward, the application's own blob documents and loads that fail after the
application is live. Real binary, fixture app."""

import time

from fixture_client import APP_PORT
from harness import main, wait_until
from navigation_support import Session, boxes, no_box_for, press

NOTICE = "Tarnwick"


def report(s, load_id, **state):
    """Sets the page's work state and waits until the shell has answered the report it sends."""
    since = s.fx.mark()
    s.fx.run("state", load=load_id, **state)
    s.fx.wait_for(kind="reply", loadId=load_id, since=since)


def dismiss_notice(what):
    box = wait_until(lambda: boxes(NOTICE), what)
    assert len(box) == 1, box
    press(box[0], "Return")
    wait_until(lambda: not boxes(NOTICE), "the notice to close")


def refusals(shell, kind):
    return shell.stderr().count(f"main navigation refused: {kind}")


def top_loads(fx, since=0):
    return fx.records(since, kind="load", role="app", isTop=True)


def test_empty_documents_never_replace_the_application():
    with Session() as s:
        # WebKit makes these without a request: neither the content rules nor the response stage
        # see them, so the action stage must.
        for url in ("about:blank#x", "about:blank?x", "about:blank", "about:blank#", "ABOUT:BLANK#x"):
            s.run("navigate", url=url)
            time.sleep(0.3)
            # The next command is taken by the same document: nothing replaced it.
            s.still_on_home()
        # Back from the first page is back to the blank start page: refused, silently.
        s.run("navigate", how="back")
        time.sleep(0.3)
        s.still_on_home()
        no_box_for(NOTICE, 0.5)
        assert s.shell.stderr().count("main document lost") == 0, s.shell.stderr()
        # The document still reports and is answered under its own id.
        report(s, s.load_id, busyReasons=[])

        # "about:srcdoc" is an iframe's own document, so it passes the action stage; in the top
        # frame it commits all the same, and the backstop stops it there: the page is gone, and
        # the shell says so instead of keeping the old document's report.
        s.run("open-frame", url="about:srcdoc", frameId="srcdoc")
        assert s.shell.stderr().count("main document lost") == 0, s.shell.stderr()
        s.run("navigate", url="about:srcdoc")
        wait_until(lambda: "main document lost" in s.shell.stderr(), "the backstop")
        assert started(s.shell) == 1, s.shell.stderr()
        s.fx.expect_none(1.0, since=s.fx.mark(), kind="load", isTop=True)


def second_document(s):
    """Leaves the home page for a second route; returns that document's load id."""
    since = s.fx.mark()
    s.run("navigate", url="/dashboard/second")
    load = s.fx.wait_for(kind="load", role="app", isTop=True, since=since)
    assert load["path"] == "/dashboard/second", load
    s.fx.wait_for(kind="handle", loadId=load["loadId"])
    s.fx.wait_for(kind="reply", loadId=load["loadId"])
    return load["loadId"]


def test_back_is_judged_and_gives_a_live_document():
    with Session() as s:
        fx = s.fx
        # A refused move to the blank start page leaves the history where it was.
        s.run("navigate", how="back")
        time.sleep(0.3)
        s.still_on_home()
        second = second_document(s)
        report(s, second, busyReasons=["unsaved-work"])
        since = fx.mark()
        before = refusals(s.shell, "busy")
        fx.run("navigate", load=second, how="back")
        dismiss_notice("the busy notice for history.back()")
        assert refusals(s.shell, "busy") == before + 1, s.shell.stderr()
        fx.expect_none(1.0, since=since, kind="load", isTop=True)
        assert fx.run("probe", load=second)["ok"]

        # Once the page says it is clean, going back loads the home route afresh: a new document
        # that gets its own handle and whose reports are answered.
        report(s, second, busyReasons=[])
        since = fx.mark()
        fx.run("navigate", load=second, how="back")
        back = fx.wait_for(kind="load", role="app", isTop=True, since=since)
        assert back["path"] == "/dashboard" and back["loadId"] not in (s.load_id, second), back
        fx.wait_for(kind="handle", loadId=back["loadId"])
        fx.wait_for(kind="reply", loadId=back["loadId"])
        report(s, back["loadId"], busyReasons=["unsaved-work"])

        # Forward again while that document has unsaved work: refused the same way.
        since = fx.mark()
        before = refusals(s.shell, "busy")
        fx.run("navigate", load=back["loadId"], how="forward")
        dismiss_notice("the busy notice for history.forward()")
        assert refusals(s.shell, "busy") == before + 1, s.shell.stderr()
        fx.expect_none(1.0, since=since, kind="load", isTop=True)


def started(shell):
    return shell.stderr().count("main document started")


def test_application_blob_documents_follow_the_main_policy():
    with Session() as s:
        report(s, s.load_id, busyReasons=["unsaved-work"])
        before = refusals(s.shell, "busy")
        ack = s.run("blob-document")
        assert ack["result"]["url"].startswith(f"blob:https://localhost:{APP_PORT}/"), ack
        dismiss_notice("the busy notice for a blob document")
        assert refusals(s.shell, "busy") == before + 1, s.shell.stderr()
        s.still_on_home()

        # Clean: the application's own document loads in the main window, as a new document.
        report(s, s.load_id, busyReasons=[])
        count = started(s.shell)
        s.run("blob-document")
        wait_until(lambda: started(s.shell) == count + 1, "the blob document to start")
        wait_until(lambda: s.shell.stderr().count("main document connected") == 2, "the blob document to finish")
        no_box_for(NOTICE, 0.5)


def test_failed_load_leaves_the_live_document():
    with Session() as s:
        count = started(s.shell)
        s.run("navigate", url="/__drop")
        wait_until(lambda: "page load failed in window main" in s.shell.stderr(), "the load to fail", timeout=30.0)
        time.sleep(1.0)  # an error page would commit meanwhile
        s.still_on_home()
        assert started(s.shell) == count, s.shell.stderr()
        no_box_for(NOTICE, 0.5)
        report(s, s.load_id, busyReasons=[])


if __name__ == "__main__":
    main([test_empty_documents_never_replace_the_application,
          test_back_is_judged_and_gives_a_live_document,
          test_application_blob_documents_follow_the_main_policy,
          test_failed_load_leaves_the_live_document])
