"""Document windows, external links and frames of another origin, under the real engine: real
clicks inside a frame of the second origin that ask for windows of their own open nothing and
take none of the three places the application's own documents have; once the user has clicked in
such a frame, what it asks for later without a click (the top window sent to other sites, windows
on them) raises no box, while its clicked link raises exactly one."""


from harness import geometry, main, screenshot, wait_until
from navigation_support import (Session, accept, boxes, click, document_windows, install_stub_browser, no_box_for,
                                open_document, opened_urls, press)

EXTERNAL_BOX = "Open external link"
FOREIGN_CLOSED = "document window of another origin closed unshown"


def test_a_foreign_frame_opens_no_document_window_and_takes_no_place():
    # Three real clicks inside a frame of another origin, each asking for a window of its own:
    # none is shown and none takes one of the three places, so the application's own window.open
    # still gets its window afterwards.
    with Session() as s:
        ack = s.run("open-frame", url=f"{s.fx.cross_origin}/frame?frameId=foreign&open=1", frameId="foreign")
        assert ack["ok"], ack
        s.fx.wait_for(kind="frame-load", frameId="foreign", timeout=20)
        for _ in range(3):
            since = s.fx.mark()
            click(s, "foreign")
            s.fx.wait_for(kind="frame-open", frameId="foreign", since=since, timeout=20)
        # The engine asked for each window; the shell closes each unseen once its first document
        # shows who asked, and says so.
        wait_until(lambda: s.shell.stderr().count(FOREIGN_CLOSED) == 3, "the three foreign windows to be closed")
        assert not document_windows()
        assert not boxes("Tarnwick")
        for attempt in range(3):
            window = open_document(s, "blank", f"Quote {attempt}")
            wait_until(lambda w=window: geometry(w)["map_state"] == "IsViewable", "the document window on screen")
        assert len(document_windows()) == 3
        screenshot("foreign-frame-document-windows")


def test_a_foreign_frame_without_a_click_raises_no_external_link_box():
    # The engine itself stops a frame of another origin that the user never clicked from sending
    # the top window away; after one real click in it, the frame may go on without a gesture:
    # three times the top window to another site, three times window.open of one, starting two
    # seconds after the click (long after the click's own gesture). Only the clicked link asks.
    opened = install_stub_browser()
    with Session() as s:
        clicked = "https://clicked.example/offer"
        query = ("frameId=foreign&link=" + clicked + "&linkTarget=_top&after=click&repeat=3"
                 "&top=https://pushed.example/&popup=https://popped.example/")
        ack = s.run("open-frame", url=f"{s.fx.cross_origin}/frame?{query}", frameId="foreign")
        assert ack["ok"], ack
        s.fx.wait_for(kind="frame-load", frameId="foreign", timeout=20)
        since = s.fx.mark()
        click(s, "foreign")
        s.fx.wait_for(kind="frame-click", frameId="foreign", since=since, timeout=20)
        box = wait_until(lambda: boxes(EXTERNAL_BOX), "the clicked link's box")
        assert len(box) == 1, box
        # Every request without a gesture was made (the top window's went out, the windows were
        # refused by the engine's own popup rule) while the first box was up.
        sent = lambda: s.fx.records(since, kind="frame-gestureless", frameId="foreign")  # noqa: E731
        wait_until(lambda: len(sent()) == 6, "the frame's six requests without a gesture", timeout=30)
        assert sorted(r["outcome"] for r in sent()) == ["null"] * 3 + ["sent"] * 3, sent()
        wait_until(lambda: s.shell.stderr().count("without the user's gesture from outside") >= 3,
                   "the shell to see the three top-window requests", timeout=20)
        screenshot("foreign-frame-one-box")
        # The box is the clicked link's, and none was queued behind it.
        accept(box[0])
        wait_until(lambda: opened_urls(opened), "the stub browser to be asked", timeout=20)
        no_box_for(EXTERNAL_BOX, 3)
        assert opened_urls(opened) == [clicked], opened_urls(opened)
        s.still_on_home()

        # The application's own document still asks as before, without a click too, and its
        # window.open still gets a document window.
        s.run("navigate", url="https://app-link.example/next", how="assign")
        box = wait_until(lambda: boxes(EXTERNAL_BOX), "the application's own link box")
        press(box[0], "Escape")
        wait_until(lambda: not boxes(EXTERNAL_BOX), "the box to close")
        window = open_document(s, "blank", "Quote after the frame")
        wait_until(lambda: geometry(window)["map_state"] == "IsViewable", "the document window on screen")
        assert opened_urls(opened) == [clicked], opened_urls(opened)


if __name__ == "__main__":
    main([test_a_foreign_frame_opens_no_document_window_and_takes_no_place,
          test_a_foreign_frame_without_a_click_raises_no_external_link_box])
