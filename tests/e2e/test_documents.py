"""Generated documents under the real engine: a click in the page opens a document window on an
about:blank (left blank, or written by the page) or on a blob of the page's origin, whose calls the
shell judges under the window's own label and answers in that window; the page's print, also one
its own script makes while it is parsed, and the menu's print go through the print dialog to a PDF
that holds the document's text; a close waits for the print; a document's export goes through the
one download slot and the save panel."""

import os
import pathlib
import subprocess

from harness import (close_window, fresh_folder, geometry, holds_for, main, screenshot, transient_for, wait_until,
                     windows, xdotool)
from navigation_support import (Session, boxes, click, document_windows, loaded, open_document, press, print_dialog,
                                save_to)

NOT_EMPTY = "Printing accepts an empty JSON object with no target or file fields"


def document_call(s, **fields):
    ack = s.run("document-call", **fields)
    assert ack["ok"], ack
    return s.fx.call_result({"result": ack["result"]}, timeout=fields.get("wait", 10))


def test_a_document_window_has_its_own_gate():
    with Session() as s:
        for kind in ("empty", "blank", "blob"):
            window = open_document(s, kind, f"Quote {kind}")
            size = wait_until(lambda w=window: geometry(w)["map_state"] == "IsViewable" and geometry(w),
                              "the document window on screen")
            assert (size["width"], size["height"]) == (960, 720), size
            # The opener wrote the document (or left it blank, or it is the blob the page made),
            # and the shell's page scripts run in the window it got.
            probe = wait_until(lambda k=kind: loaded(s, k), f"the {kind} document", timeout=20)
            assert probe["hasApi"], probe
            # A call of the document's own bridge is judged under the document window's label
            # (print_document is allowed nowhere else) and answered in the document's view: a
            # reply that went to the main view would never settle the document's promise.
            reply = document_call(s, cmd="print_document", payload={"target": "x"})
            assert reply["kind"] == "reply" and reply["outcome"] == "rejected", reply
            assert reply["error"] == NOT_EMPTY, reply
        assert len(document_windows()) == 3
        # The blob window shows the blob's document itself, not a blank page.
        probe = s.run("document-probe")["result"]
        assert probe["href"].startswith(f"blob:{s.fx.origin}/") and probe["text"] == "Quote blob", probe
        # The main window's own call of the same command is not a document window's.
        ack = s.run("raw-envelope", **{"from": {"cmd": "print_document", "payload": {}}})
        reply = s.fx.call_result(ack)
        assert not (reply["kind"] == "reply" and reply.get("outcome") == "resolved"), reply
        screenshot("document-windows")


def test_a_call_a_page_without_an_opener_makes_at_once_is_its_own_windows():
    # A page opened without an opener posts through its opener's channel, as every opened page
    # does, and it can call before the shell has told its relay which window it is in: such a
    # call must wait for that, not pass for the opener's. print_document is allowed in document
    # windows only, so a call judged as the main window's would be refused there and its answer
    # would go to the main view, leaving this one unsettled. Without a content policy, so the
    # document's inline script runs.
    with Session(csp=False) as s:
        for attempt in range(3):
            before = set(document_windows())
            ack = s.run("open-document", kind="blob", text=f"Quote {attempt}", noopener=True, callAtOnce=True)
            assert ack["ok"], ack
            since = s.fx.mark()
            click(s, "document-opener")
            opened = s.fx.wait_for(kind="document-opened", since=since)
            assert not opened["returnedWindow"], opened
            window = wait_until(lambda: next(iter(set(document_windows()) - before), None), "the document window")
            early = s.fx.wait_for(kind="document-early-call", since=since, timeout=20)
            assert early["outcome"] == "rejected" and early["error"] == NOT_EMPTY, early
            close_window(window)
            wait_until(lambda w=window: w not in document_windows(), "the document window to close")


def print_to_file(dialog, done):
    """Chooses "Print to File" in the dialog and confirms until done() answers."""
    def printed():
        # The printer list fills in once the backends answer: choose "Print to File" (the first
        # row) and confirm, until the dialog takes it.
        xdotool("mousemove", "--window", str(dialog), "--sync", "83", "86")
        xdotool("click", "1")
        xdotool("key", "Return")
        return done()
    return wait_until(printed, "the print to finish", timeout=60, interval=1.0)


def pdf_text(pdf):
    return wait_until(lambda: subprocess.run(["pdftotext", str(pdf), "-"], stdout=subprocess.PIPE, text=True,
                                             check=False).stdout, "the PDF's text", timeout=20)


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
        dialog = wait_until(print_dialog, "the print dialog", timeout=30)
        screenshot("print-dialog")
        reply = print_to_file(dialog, lambda: s.fx.records(kind="reply", callId=ack["result"]["callId"]))[0]
        assert reply["outcome"] == "resolved" and reply["value"] is True, reply
        pdf = wait_until(lambda: (folder / "output.pdf").is_file() and (folder / "output.pdf"), "the PDF")
        text = pdf_text(pdf)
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
        wait_until(lambda: list(pathlib.Path(os.environ["XDG_CACHE_HOME"]).glob("*/download-temp/*.download")),
                   "the first export to start", timeout=20)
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
        save_to(panel, chosen)
        wait_until(lambda: chosen.is_file() and chosen.stat().st_size == len(expected), "the saved export")
        assert chosen.read_bytes() == expected
        # Staged file gone, and the user is told it was saved (a second notice box).
        wait_until(lambda: not list(pathlib.Path(os.environ["XDG_CACHE_HOME"]).glob("*/download-temp/*")),
                   "the staged file removed", timeout=20)
        wait_until(lambda: len(boxes("Tarnwick")) == 1, "the saved notice", timeout=20)


def test_a_print_the_document_makes_while_it_is_parsed_goes_through_the_print_dialog():
    # Without a content policy, so the document's own inline script runs: in the written blank
    # document it runs inside the opener's click, before the engine has even shown the window.
    with Session(csp=False) as s:
        for kind in ("blank", "blob"):
            window = open_document(s, kind, f"Quote {kind}", printAtOnce=True)
            dialog = wait_until(print_dialog, f"the print dialog of the {kind} document", timeout=30)
            assert transient_for(dialog) == window, (transient_for(dialog), window)
            probe = wait_until(lambda k=kind: loaded(s, k), f"the {kind} document", timeout=20)
            # The shell's print, already in place (the engine's own print gives nothing back).
            assert probe["printReturned"] == "promise", probe
            press(dialog, "Escape")
            wait_until(lambda: not windows("Print", kind="DIALOG"), "the print dialog to close")
        # Nothing else was started: no notice about a second print.
        assert not boxes("Tarnwick")


def test_a_close_waits_for_the_print_and_the_page_can_close_its_window():
    with Session() as s:
        window = open_document(s, "blank", "Quote blank")
        wait_until(lambda: loaded(s, "blank"), "the written document", timeout=20)
        ack = s.run("document-call", how="print", timeoutMs=120000)
        assert ack["ok"], ack
        dialog = wait_until(print_dialog, "the print dialog", timeout=30)
        # The page's own close while the dialog is open (the title bar's close button, under a
        # window manager: test_documents_desktop.py).
        assert s.run("document-close")["result"] == {"closed": False}
        holds_for(1.5, lambda: window in document_windows() and s.run("document-probe")["result"]["open"],
                  "the close did not wait for the print")
        # The dialog ends (cancelled): the page hears false, and the close asked for is done.
        press(dialog, "Escape")
        reply = s.fx.call_result({"result": ack["result"]}, timeout=30)
        assert reply["outcome"] == "resolved" and reply["value"] is False, reply
        wait_until(lambda: window not in document_windows(), "the document window to close", timeout=20)
        wait_until(lambda: not s.run("document-probe")["result"]["open"], "the page to see its window closed")

        # Without a print, the page's own close closes its window at once.
        window = open_document(s, "blank", "Quote blank")
        wait_until(lambda: loaded(s, "blank"), "the second document", timeout=20)
        s.run("document-close")
        wait_until(lambda: window not in document_windows(), "the second window to close", timeout=20)


def test_the_menu_prints_the_focused_document_window():
    folder = fresh_folder("menu-print")
    os.chdir(folder)
    with Session() as s:
        window = open_document(s, "blank", "Quote blank")
        wait_until(lambda: loaded(s, "blank"), "the written document", timeout=20)
        press(window, "ctrl+p")
        dialog = wait_until(print_dialog, "the print dialog", timeout=30)
        # The document's own print session, over the document window, not the main page's print.
        assert transient_for(dialog) == window, (transient_for(dialog), window)
        pdf = print_to_file(dialog, lambda: (folder / "output.pdf").is_file() and (folder / "output.pdf"))
        text = pdf_text(pdf)
        assert "Quote blank" in text and "Open document" not in text, text
        assert not boxes("Tarnwick")


def test_a_document_export_goes_through_the_save_panel_and_a_cancel_writes_nothing():
    folder = fresh_folder("document-download")
    chosen = folder / "document-export.csv"
    cache = pathlib.Path(os.environ["XDG_CACHE_HOME"])
    before = set(pathlib.Path(os.environ["HOME"]).rglob("*"))
    with Session() as s:
        open_document(s, "blank", "Quote blank")
        wait_until(lambda: loaded(s, "blank"), "the written document", timeout=20)
        assert s.run("document-download", content="first export\n")["ok"]
        panel = wait_until(lambda: windows("Save Tarnwick export", kind="DIALOG"), "the save panel", timeout=30)[0]
        assert len(list(cache.glob("*/download-temp/*.download"))) == 1
        # Cancelled: the staged file goes, nothing is written anywhere and nothing is said.
        press(panel, "Escape")
        wait_until(lambda: not windows("Save Tarnwick export", kind="DIALOG"), "the save panel to close")
        wait_until(lambda: not list(cache.glob("*/download-temp/*")), "the staged file removed", timeout=20)
        assert set(pathlib.Path(os.environ["HOME"]).rglob("*")) == before
        assert not boxes("Tarnwick")

        # The slot is free again: the next export from the document runs and is saved.
        assert s.run("document-download", content="second export\n")["ok"]
        panel = wait_until(lambda: windows("Save Tarnwick export", kind="DIALOG"), "the second save panel",
                           timeout=30)[0]
        save_to(panel, chosen)
        wait_until(lambda: chosen.is_file() and chosen.read_bytes() == b"second export\n", "the saved export")
        wait_until(lambda: not list(cache.glob("*/download-temp/*")), "the staged file removed", timeout=20)
        wait_until(lambda: len(boxes("Tarnwick")) == 1, "the saved notice", timeout=20)


if __name__ == "__main__":
    main([test_a_document_window_has_its_own_gate,
          test_a_call_a_page_without_an_opener_makes_at_once_is_its_own_windows,
          test_a_document_prints_to_a_pdf_through_the_dialog,
          test_an_export_downloads_to_the_chosen_path_and_a_second_launch_leaves_it_intact,
          test_a_print_the_document_makes_while_it_is_parsed_goes_through_the_print_dialog,
          test_a_close_waits_for_the_print_and_the_page_can_close_its_window,
          test_the_menu_prints_the_focused_document_window,
          test_a_document_export_goes_through_the_save_panel_and_a_cancel_writes_nothing])
