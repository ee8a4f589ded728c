"""Document windows and their print dialog under a real window manager (openbox): the close
button of the document window's title bar, clicked while its print dialog is open, closes the
window once the dialog ends; and the print dialog holds only its own document window, so the
user keeps typing into the application meanwhile."""

import subprocess

from harness import holds_for, main, screenshot, transient_for, wait_until, xdotool
from navigation_support import Session, boxes, click, document_windows, loaded, open_document, press, print_dialog
from real_desktop import WindowManager


def _property(window, name):
    found = subprocess.run(["xprop", "-id", str(window), name],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=20, check=False)
    # "NAME(TYPE) = value"; "NAME:  not found." when unset.
    name_and_type, _, value = found.stdout.strip().partition(")")
    value = value.lstrip(" =:").strip()
    return value if found.returncode == 0 and name_and_type and value and "not found" not in value else None


def _absolute(window):
    info = subprocess.run(["xwininfo", "-id", str(window)], stdout=subprocess.PIPE, text=True, timeout=20,
                          check=True).stdout
    values = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]), int(values["Width"]),
            int(values["Height"]))


def click_close_button(window):
    """A real click on the close button openbox draws at the right end of the window's title
    bar."""
    extents = wait_until(lambda: _property(window, "_NET_FRAME_EXTENTS"), "the window's frame")
    _left, right, top, _bottom = (int(part) for part in extents.split(","))
    assert top > 10, extents  # a title bar, drawn by the window manager
    x, y, width, _height = _absolute(window)
    xdotool("mousemove", "--sync", str(x + width + right - top // 2 - 2), str(y - top // 2))
    xdotool("click", "1")


def open_written_document(s):
    window = open_document(s, "blank", "Quote blank")
    wait_until(lambda: loaded(s, "blank"), "the written document", timeout=20)
    wait_until(lambda: _property(window, "_NET_FRAME_EXTENTS"), "openbox to frame the document window")
    return window


def start_print(s, window):
    ack = s.run("document-call", how="print", timeoutMs=120000)
    assert ack["ok"], ack
    dialog = wait_until(print_dialog, "the print dialog", timeout=30)
    assert transient_for(dialog) == window, (transient_for(dialog), window)
    return ack, dialog


def end_print(s, ack, dialog):
    """Cancels the print dialog: the page hears false."""
    press(dialog, "Escape")
    reply = s.fx.call_result({"result": ack["result"]}, timeout=30)
    assert reply["outcome"] == "resolved" and reply["value"] is False, reply


def test_the_title_bar_close_during_a_print_closes_the_window_after_the_dialog():
    with WindowManager(), Session() as s:
        # Without a print the close button closes the window at once (and the click finds it).
        window = open_written_document(s)
        click_close_button(window)
        wait_until(lambda: window not in document_windows(), "the document window to close", timeout=20)

        window = open_written_document(s)
        ack, dialog = start_print(s, window)
        click_close_button(window)
        # The close waits for the dialog: window and dialog both stay.
        holds_for(1.5, lambda: window in document_windows() and print_dialog() == dialog,
                  "the close did not wait for the dialog")
        screenshot("close-during-print")
        # The dialog ends (cancelled): the close the user asked for is carried out. (The page's
        # answer goes to the document, which may be gone by then.)
        press(dialog, "Escape")
        wait_until(lambda: window not in document_windows(), "the document window to close after the dialog",
                   timeout=20)
        wait_until(lambda: not s.run("document-probe")["result"]["open"], "the page to see its window closed")
        assert not boxes("Tarnwick")


def test_the_application_takes_input_while_a_document_prints():
    with WindowManager(), Session() as s:
        window = open_written_document(s)
        ack, dialog = start_print(s, window)
        assert s.run("text-field")["ok"]
        # The user clicks into the application's field and types, with the dialog still open.
        click(s, "text-field")
        xdotool("type", "--delay", "30", "still working")
        wait_until(lambda: s.run("text-field")["result"]["value"] == "still working", "the typed text in the page",
                   timeout=20)
        screenshot("typing-during-print")
        # The dialog still holds its own document window.
        assert print_dialog() == dialog and window in document_windows()
        end_print(s, ack, dialog)
        assert window in document_windows()


if __name__ == "__main__":
    main([test_the_title_bar_close_during_a_print_closes_the_window_after_the_dialog,
          test_the_application_takes_input_while_a_document_prints])
