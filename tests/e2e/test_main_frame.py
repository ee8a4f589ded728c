"""Every document that could take the main window's top frame is judged first: empty about:
documents, an iframe's own srcdoc document (from the page, its window.open and a real click in
another origin's frame), back/forward, the application's own blob documents and loads that fail
after the application is live; a javascript: URL's result, which no stage sees, is the loss of
the document. Real binary, fixture app."""

import urllib.parse

from fixture_client import APP_PORT
from harness import holds_for, main, wait_until
from navigation_support import Session, boxes, click, no_box_for, press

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
            # Commands are taken by the same document: nothing replaced it.
            s.stays_on_home(0.3)
        # Back from the first page is back to the blank start page: refused, silently.
        s.run("navigate", how="back")
        s.stays_on_home(0.3)
        no_box_for(NOTICE, 0.5)
        assert s.shell.stderr().count("main document lost") == 0, s.shell.stderr()
        # The document still reports and is answered under its own id.
        report(s, s.load_id, busyReasons=[])


KEPT_OUT = "top-frame document refused before it replaced the page"


def kept_out(shell):
    return shell.stderr().count(KEPT_OUT)


def frame_text(s, frame_id):
    frames = {frame.get("id"): frame for frame in s.run("probe")["result"]["frames"]}
    return frames.get(frame_id, {}).get("text")


def test_iframe_documents_never_take_the_top_frame():
    with Session() as s:
        report(s, s.load_id, busyReasons=["unsaved-work"])
        # The page's own srcdoc frame loads its document, however the page's work stands.
        s.run("open-frame", srcdoc="<p>inner text</p>", frameId="inner")
        wait_until(lambda: frame_text(s, "inner") == "inner text", "the srcdoc frame's document")

        # In the top frame the same document would replace the application: the page, its
        # script's window.open and a click in another origin's frame each try, and the document
        # with the unsaved work stays, before anything commits.
        tries = [("navigate", {"url": "about:srcdoc"}), ("navigate", {"url": "about:srcdoc#x"}),
                 ("navigate", {"url": "about:srcdoc?x", "how": "replace"}),
                 ("window-open", {"url": "about:srcdoc", "target": "_top"})]
        for op, fields in tries:
            before = kept_out(s.shell)
            s.run(op, **fields)
            wait_until(lambda: kept_out(s.shell) == before + 1, f"{op} {fields} to be kept out")
            s.still_on_home()
        # A real click on a link of another origin's frame that targets the top frame: the
        # srcdoc document is kept out the same way; a data: document and an empty page with a
        # query (refused before) stay refused.
        before = kept_out(s.shell)
        for number, link in enumerate(("about:srcdoc", "data:text/html,<p>data</p>", "about:blank?x")):
            frame_id = f"foreign-{number}"
            query = urllib.parse.urlencode({"frameId": frame_id, "link": link, "linkTarget": "_top"})
            s.run("open-frame", url=f"{s.fx.cross_origin}/frame?{query}", frameId=frame_id)
            s.fx.wait_for(kind="frame-load", frameId=frame_id)
            since = s.fx.mark()
            click(s, frame_id)
            s.fx.wait_for(kind="frame-click", frameId=frame_id, since=since)
            s.stays_on_home(0.5)
        assert kept_out(s.shell) == before + 1, s.shell.stderr()

        # Nothing was lost, no notice was shown, and the document still reports under its id.
        assert "main document lost" not in s.shell.stderr(), s.shell.stderr()
        no_box_for(NOTICE, 0.5)
        report(s, s.load_id, busyReasons=[])

        # A srcdoc frame does not hold up the page's next navigation: it leaves at once.
        s.run("open-frame", srcdoc="<p>second</p>", frameId="second")
        second_document(s)
        assert kept_out(s.shell) == before + 1, s.shell.stderr()


def test_javascript_url_result_counts_as_the_loss_of_the_document():
    # Without the fixture's script policy, which would refuse the URL in the page itself.
    with Session(csp=False) as s:
        report(s, s.load_id, busyReasons=["unsaved-work"])
        s.run("navigate", url="javascript:'<p>replaced</p>'")
        wait_until(lambda: "main document lost" in s.shell.stderr(), "the shell to see its document replaced")
        # The page with the unsaved work is gone, so its record is too: quit asks nobody.
        press(s.window, "ctrl+q")
        status = s.shell.wait_exit(timeout=10)
        assert status == 0, (status, s.shell.stderr())
        assert not boxes("Quit Tarnwick?")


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
        s.stays_on_home(0.3)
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
        # Meant to last: an error page would commit meanwhile.
        holds_for(1.0, lambda: started(s.shell) == count, "the failed load started a document")
        s.still_on_home()
        no_box_for(NOTICE, 0.5)
        report(s, s.load_id, busyReasons=[])


if __name__ == "__main__":
    main([test_empty_documents_never_replace_the_application,
          test_iframe_documents_never_take_the_top_frame,
          test_javascript_url_result_counts_as_the_loss_of_the_document,
          test_back_is_judged_and_gives_a_live_document,
          test_application_blob_documents_follow_the_main_policy,
          test_failed_load_leaves_the_live_document])
