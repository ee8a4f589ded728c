"""Generated documents under the real engine: a click in the page opens a document window on an
about:blank the page writes into, with the shell's page scripts in it."""

import subprocess

from harness import geometry, main, screenshot, wait_until, windows
from navigation_support import Session

DOCUMENT_TITLE = "Tarnwick \u2014 Document"


def xdotool(*args):
    return subprocess.run(["xdotool", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=20, check=False)


def document_windows():
    return windows(DOCUMENT_TITLE)


def click(s, target):
    """A real click on the page's element (the engine opens windows from a user's click only)."""
    ack = s.run("locate", target=target)
    assert ack["ok"], ack
    centre = ack["result"]["center"]
    xdotool("mousemove", "--window", str(s.window), "--sync", str(centre["x"]), str(centre["y"]))
    xdotool("click", "1")


def open_document(s, kind, text):
    before = set(document_windows())
    ack = s.run("open-document", kind=kind, text=text)
    assert ack["ok"], ack
    since = s.fx.mark()
    click(s, "document-opener")
    opened = s.fx.wait_for(kind="document-opened", since=since)
    assert opened["returnedWindow"], opened
    return wait_until(lambda: next(iter(set(document_windows()) - before), None), f"a {kind} document window")


def loaded(s, kind):
    ack = s.run("document-probe")
    probe = ack["result"]
    if not probe["open"] or not probe["text"]:
        return None
    if kind == "blob" and not str(probe["href"]).startswith("blob:"):
        return None
    return probe


def test_a_blank_document_window_opens_with_the_shell_scripts():
    with Session() as s:
        window = open_document(s, "blank", "Quote blank")
        size = wait_until(lambda: geometry(window)["map_state"] == "IsViewable" and geometry(window),
                          "the document window on screen")
        assert (size["width"], size["height"]) == (960, 720), size
        # The opener wrote the document, and the shell's page scripts run in the blank window
        # it got (they were in place before the window went back to the engine).
        probe = wait_until(lambda: loaded(s, "blank"), "the blank document written", timeout=20)
        assert probe["hasApi"] and "Quote blank" in probe["text"], probe
        assert len(document_windows()) == 1
        screenshot("document-window")


if __name__ == "__main__":
    main([test_a_blank_document_window_opens_with_the_shell_scripts])
