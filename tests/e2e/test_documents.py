"""Generated documents under the real engine: a click in the page opens a document window on an
about:blank (left blank, or written by the page), whose calls the shell judges under the window's
own label and answers in that window; the page's print goes through the print dialog to a PDF
that holds the document's text."""

import os
import pathlib
import subprocess
import time

from harness import fresh_folder, geometry, main, screenshot, wait_until, windows
from navigation_support import Session, boxes, press

DOCUMENT_TITLE = "Tarnwick \u2014 Document"
NOT_EMPTY = "Printing accepts an empty JSON object with no target or file fields"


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
    # The page's coordinates start at the webview's corner. The window draws its own title bar
    # above the webview and a resize border of equal width on each side, so the webview sits at
    # the bottom centre of the X window.
    viewport = ack["result"]["viewport"]
    outer = geometry(s.window)
    border = max(0, (outer["width"] - viewport["width"]) // 2)
    top = max(0, outer["height"] - viewport["height"] - border)
    xdotool("mousemove", "--window", str(s.window), "--sync", str(border + centre["x"]), str(top + centre["y"]))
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


def document_call(s, **fields):
    ack = s.run("document-call", **fields)
    assert ack["ok"], ack
    return s.fx.call_result({"result": ack["result"]}, timeout=fields.get("wait", 10))


def test_a_document_window_has_its_own_gate():
    with Session() as s:
        for kind in ("empty", "blank"):
            window = open_document(s, kind, f"Quote {kind}")
            size = wait_until(lambda w=window: geometry(w)["map_state"] == "IsViewable" and geometry(w),
                              "the document window on screen")
            assert (size["width"], size["height"]) == (960, 720), size
            # The opener wrote the document (or left it blank), and the shell's page scripts run
            # in the window it got.
            probe = wait_until(lambda k=kind: loaded(s, k), f"the {kind} document", timeout=20)
            assert probe["hasApi"], probe
            # A call of the document's own bridge is judged under the document window's label
            # (print_document is allowed nowhere else) and answered in the document's view: a
            # reply that went to the main view would never settle the document's promise.
            reply = document_call(s, cmd="print_document", payload={"target": "x"})
            assert reply["kind"] == "reply" and reply["outcome"] == "rejected", reply
            assert reply["error"] == NOT_EMPTY, reply
        assert len(document_windows()) == 2
        # The main window's own call of the same command is not a document window's.
        ack = s.run("raw-envelope", **{"from": {"cmd": "print_document", "payload": {}}})
        reply = s.fx.call_result(ack)
        assert not (reply["kind"] == "reply" and reply.get("outcome") == "resolved"), reply
        screenshot("document-windows")


def loaded(s, kind):
    probe = s.run("document-probe")["result"]
    if not probe["open"] or not probe["hasApi"]:
        return None
    if kind == "blank" and "Quote blank" not in (probe["text"] or ""):
        return None
    return probe


def test_a_document_prints_to_a_pdf_through_the_dialog():
    # GTK's "Print to File" writes output.pdf into the working folder of the shell.
    folder = fresh_folder("print")
    os.chdir(folder)
    with Session() as s:
        open_document(s, "blank", "Quote blank")
        wait_until(lambda: loaded(s, "blank"), "the written document", timeout=20)
        # The page's own window.print(), which the shell's guard turns into print_document.
        ack = s.run("document-call", how="print", timeoutMs=120000)
        assert ack["ok"], ack
        dialog = wait_until(lambda: windows("Print", kind="DIALOG"), "the print dialog", timeout=30)[0]
        screenshot("print-dialog")

        def printed():
            # The printer list fills in once the backends answer: choose "Print to File" (the
            # first row) and confirm, until the dialog takes it.
            xdotool("mousemove", "--window", str(dialog), "--sync", "83", "86")
            xdotool("click", "1")
            xdotool("key", "Return")
            return s.fx.records(kind="reply", callId=ack["result"]["callId"])
        reply = wait_until(lambda: printed() or (time.sleep(1) or None), "the print's answer", timeout=60)[0]
        assert reply["outcome"] == "resolved" and reply["value"] is True, reply
        pdf = wait_until(lambda: (folder / "output.pdf").is_file() and (folder / "output.pdf"), "the PDF")
        text = wait_until(lambda: subprocess.run(["pdftotext", str(pdf), "-"], stdout=subprocess.PIPE,
                                                 text=True, check=False).stdout, "the PDF's text", timeout=20)
        assert "Quote blank" in text, text
        # The print session is over: the dialog is gone and a second print may start.
        assert not windows("Print", kind="DIALOG")


def test_an_export_downloads_to_the_chosen_path_and_a_second_launch_leaves_it_intact():
    folder = fresh_folder("download")
    chosen = folder / "quote-export.csv"
    export = "/export/quote.csv?slowMs=3000&size=100000"
    expected = (b"export quote.csv\n" * 6000)[:100000]
    with Session() as s:
        s.run("navigate", how="link", url=export, target="_self")
        time.sleep(0.5)
        # The same download again while the first runs (a double click): refused with the busy
        # notice, and the first goes on.
        s.run("navigate", how="link", url=export, target="_self")
        busy = wait_until(lambda: boxes("Tarnwick"), "the busy notice", timeout=20)
        assert len(busy) == 1, busy
        panel = wait_until(lambda: windows("Save Tarnwick export", kind="DIALOG"), "the save panel", timeout=30)[0]
        staged = list(pathlib.Path(os.environ["XDG_CACHE_HOME"]).glob("*/download-temp/*.download"))
        assert len(staged) == 1 and staged[0].stat().st_size == len(expected), staged
        screenshot("save-panel")
        # The busy notice is modal: it is answered before the panel can be used.
        press(busy[0], "Return")
        wait_until(lambda: not boxes("Tarnwick"), "the busy notice answered", timeout=20)
        # The user types where it goes, into the panel's name field (its top row).
        xdotool("mousemove", "--window", str(panel), "--sync", "500", "30")
        xdotool("click", "1")
        xdotool("key", "ctrl+a")
        xdotool("type", "--delay", "20", str(chosen))
        xdotool("key", "Return")
        wait_until(lambda: chosen.is_file() and chosen.stat().st_size == len(expected), "the saved export")
        assert chosen.read_bytes() == expected
        # Staged file gone, and the user is told it was saved (a second notice box).
        wait_until(lambda: not list(pathlib.Path(os.environ["XDG_CACHE_HOME"]).glob("*/download-temp/*")),
                   "the staged file removed", timeout=20)
        wait_until(lambda: len(boxes("Tarnwick")) == 1, "the saved notice", timeout=20)


if __name__ == "__main__":
    main([test_a_document_window_has_its_own_gate, test_a_document_prints_to_a_pdf_through_the_dialog,
          test_an_export_downloads_to_the_chosen_path_and_a_second_launch_leaves_it_intact])
