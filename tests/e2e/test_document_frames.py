"""Document windows and frames of another origin, under the real engine: real clicks inside a
frame of the second origin that ask for windows of their own open nothing and take none of the
three places the application's own documents have."""


from harness import geometry, holds_for, main, screenshot, wait_until
from navigation_support import Session, boxes, click, document_windows, open_document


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
        # shows who asked. Meant to last: long enough for a shown window to have been mapped.
        holds_for(3.0, lambda: not document_windows(), "a foreign frame's window was shown")
        assert not boxes("Tarnwick")
        for attempt in range(3):
            window = open_document(s, "blank", f"Quote {attempt}")
            wait_until(lambda w=window: geometry(w)["map_state"] == "IsViewable", "the document window on screen")
        assert len(document_windows()) == 3
        screenshot("foreign-frame-document-windows")


if __name__ == "__main__":
    main([test_a_foreign_frame_opens_no_document_window_and_takes_no_place])
