"""The main window shows the hosted application and nothing else, while iframes of the page load
as the page asked (within the sub-frame rules), and other sites go to the browser only after the
user says so. Real binary, fixture app, stub browser."""

from fixture_client import APP_PORT, CROSS_PORT
from harness import main, wait_until
from navigation_support import Session, boxes, install_stub_browser, no_box_for, opened_urls, press, accept

EXTERNAL_BOX = "Open external link"


def frame_loads(fx, frame_id, since=0):
    return fx.records(since, kind="frame-load", frameId=frame_id)


def test_frames_follow_the_sub_frame_rules_without_asking():
    with Session() as s:
        fx = s.fx
        # (b) another https origin in an iframe: it loads, and nobody is asked.
        ack = s.run("open-frame", target="cross", frameId="cross-1")
        loaded = fx.wait_for(kind="frame-load", frameId="cross-1", receivedOn="cross")
        assert loaded["isTop"] is False, loaded
        no_box_for(EXTERNAL_BOX, 1.5)
        assert ack["ok"]

        # (d) an application-origin iframe that navigates (a redirect, then a second document),
        # while the page reports unsaved work: were it judged as the main document, the busy
        # page would refuse it with a notice. It loads, and no box appears.
        s.run("state", busyReasons=["unsaved-work"])
        since = fx.mark()
        s.run("open-frame", url="/", frameId="same-nav")
        inner = fx.wait_for(kind="load", role="app", isTop=False, since=since)
        assert inner["path"].startswith("/dashboard"), inner
        assert not boxes("Tarnwick"), "a notice appeared for a sub-frame navigation"
        s.run("state", busyReasons=[])

        # (e) file URLs, custom schemes and URLs with credentials never load in a frame. The
        # credentials one names a real frame page that would record itself.
        since = fx.mark()
        for target in ("file", "custom", "credentials"):
            s.run("open-frame", target=target, frameId=f"refused-{target}")
        fx.expect_none(3.0, since=since, kind="frame-load")
        probe = s.run("probe")
        frames = {frame.get("frameId"): frame for frame in probe["result"].get("frames", [])
                  if isinstance(frame, dict)}
        for target in ("file", "custom", "credentials"):
            frame = frames.get(f"refused-{target}")
            # A cancelled frame keeps its empty initial document (readable, same origin).
            if frame is not None and "href" in frame:
                assert frame["href"] in (None, "about:blank"), frame
        s.still_on_home()


def test_no_other_document_replaces_the_application():
    with Session() as s:
        fx = s.fx
        since = fx.mark()
        # (a) another origin's real page, a blank page after the first load, and blocked URLs
        # (file, a custom scheme, credentials on the application origin).
        for url in (f"https://localhost:{CROSS_PORT}/external", "about:blank", "file:///etc/hostname",
                    "tarnwick-fixture-custom://page/test", f"https://user:secret@localhost:{APP_PORT}/dashboard"):
            for how in ("assign", "link"):
                s.run("navigate", url=url, how=how)
                # The command runs before the page leaves; the next command proves it stayed.
                s.run("probe")
        fx.expect_none(2.0, since=since, kind="external-page")
        s.still_on_home()


def test_external_link_asks_once_then_opens_the_browser():
    opened = install_stub_browser()
    with Session() as s:
        fx = s.fx
        # (c) a top-level link to another site: refused, the user is asked once.
        url = "https://example.invalid/fixture/external-link"
        s.run("navigate", url=url, how="link")
        box = wait_until(lambda: boxes(EXTERNAL_BOX), "the external link box")
        assert len(box) == 1, box
        no_box_for("Tarnwick", 0.5)
        assert opened_urls(opened) == [], "the browser opened before the user agreed"
        accept(box[0])
        wait_until(lambda: opened_urls(opened), "the stub browser to be asked", timeout=20)
        assert opened_urls(opened) == [url], opened_urls(opened)
        wait_until(lambda: not boxes(EXTERNAL_BOX), "the box to close")
        s.still_on_home()

        # The second origin's page is a real one: it never loads in the main window either.
        since = fx.mark()
        s.run("navigate", url=f"https://localhost:{CROSS_PORT}/external", how="link")
        box = wait_until(lambda: boxes(EXTERNAL_BOX), "the second external link box")
        assert len(box) == 1, box
        press(box[0], "Escape")
        wait_until(lambda: not boxes(EXTERNAL_BOX), "the box to close after Escape")
        fx.expect_none(1.0, since=since, kind="external-page")
        assert opened_urls(opened) == [url], "Cancel opened the browser"
        s.still_on_home()


if __name__ == "__main__":
    main([test_frames_follow_the_sub_frame_rules_without_asking,
          test_no_other_document_replaces_the_application,
          test_external_link_asks_once_then_opens_the_browser])
