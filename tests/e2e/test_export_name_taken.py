"""An export saved under a name that is taken: the shell never writes over a file, so the save
panel must not offer to, and the export must not be lost for it. Real binary under openbox, the
real save panel, real clicks on its Save button and the notice's OK."""

import os
import pathlib

from harness import fresh_folder, geometry, holds_for, main, screenshot, wait_until, windows, xdotool
from navigation_support import NOTICE_TITLE, Session, boxes, notices, press, type_name
from real_desktop import WindowManager

PANEL_TITLE = "Save Tarnwick export"
NOT_SAVED = ("The export could not be saved. Choose a new filename and retry. An existing file is never "
             "overwritten.")
SAVED = "The export was saved successfully."
SIZE = 5000


def staged_files():
    return sorted(pathlib.Path(os.environ["XDG_CACHE_HOME"]).glob("*/download-temp/*"))


def panel():
    found = windows(PANEL_TITLE, kind="DIALOG")
    return found[0] if len(found) == 1 else None


def dialogs():
    """Every mapped dialog window, whatever its title: GTK's own question about replacing a file
    is one of them."""
    return windows(".*", kind="DIALOG")


def answered(window):
    """The panel is gone, or something came up over it."""
    return window not in dialogs() or len(dialogs()) > 1


def click_save(window, path):
    """The user types the name into the panel's name field and clicks its Save button, at the
    right end of the button row along its bottom. The name field's completion list, up while the
    name is typed, takes the first click that lands outside it: the click is given again, but only
    while the panel stands as it was."""
    type_name(window, path)
    size = geometry(window)
    xdotool("mousemove", "--window", str(window), "--sync", str(size["width"] - 45), str(size["height"] - 25))
    for _ in range(3):
        xdotool("click", "1")
        try:
            wait_until(lambda: answered(window), "the panel to take the click", timeout=3)
            return
        except AssertionError:
            continue
    raise AssertionError("the panel's Save button took no click")


def click_ok(box):
    """A real click on the notice's one button, in the middle of its bottom row."""
    size = geometry(box)
    xdotool("mousemove", "--window", str(box), "--sync", str(size["width"] // 2), str(size["height"] - 25))
    xdotool("click", "1")


def export(s, name):
    s.run("navigate", how="link", url=f"/export/{name}?size={SIZE}", target="_self")
    return wait_until(panel, "the save panel", timeout=60)


def expected(name):
    line = f"export {name}\n".encode()
    return (line * (SIZE // len(line) + 1))[:SIZE]


def refused_then_panel_again(s, window, taken, notices_before):
    """Saves under the taken name: the not-saved notice, no question about replacing, the taken
    file unchanged and the export still staged; the notice's OK brings the panel back."""
    before = taken.read_bytes()
    click_save(window, taken)
    wait_until(lambda: boxes(NOTICE_TITLE) or len(dialogs()) > 1 or not panel() and not dialogs(),
               "the panel's answer")
    screenshot("taken-name-answer")
    assert not [w for w in dialogs() if w not in boxes(NOTICE_TITLE) and w != panel()], \
        "the panel offered to replace a file the shell will never write over"
    box = wait_until(lambda: boxes(NOTICE_TITLE), "the not-saved notice", timeout=20)
    assert notices(s.shell)[notices_before:] == [NOT_SAVED], notices(s.shell)
    assert taken.read_bytes() == before
    assert len(staged_files()) == 1, "the export was not kept"
    holds_for(1.0, lambda: panel() is None, "the panel came back over the notice")
    click_ok(box[0])
    again = wait_until(panel, "the save panel again", timeout=20)
    assert len(staged_files()) == 1
    return again


def test_a_taken_name_brings_the_panel_back_with_the_export_kept():
    folder = fresh_folder("export-taken")
    taken = folder / "report.csv"
    taken.write_bytes(b"the user's own file\n")
    with WindowManager(), Session() as s:
        # Saved elsewhere at the second try.
        window = refused_then_panel_again(s, export(s, "report.csv"), taken, 0)
        chosen = folder / "report-2.csv"
        click_save(window, chosen)
        wait_until(lambda: chosen.is_file() and chosen.read_bytes() == expected("report.csv"), "the saved export")
        wait_until(lambda: notices(s.shell)[1:] == [SAVED], "the saved notice", timeout=20)
        wait_until(lambda: not staged_files(), "the staged file removed", timeout=20)
        assert taken.read_bytes() == b"the user's own file\n"
        press(wait_until(lambda: boxes(NOTICE_TITLE), "the saved notice's box")[0], "Return")
        wait_until(lambda: not boxes(NOTICE_TITLE), "the saved notice to close")

        # Cancelled at the second try: the export goes and nothing more is said.
        window = refused_then_panel_again(s, export(s, "other.csv"), taken, 2)
        press(window, "Escape")
        wait_until(lambda: panel() is None, "the panel to close")
        wait_until(lambda: not staged_files(), "the staged file removed", timeout=20)
        holds_for(1.0, lambda: not boxes(NOTICE_TITLE), "a cancel needs no notice")
        assert len(notices(s.shell)) == 3, notices(s.shell)
        assert sorted(p.name for p in folder.iterdir()) == ["report-2.csv", "report.csv"]
        s.still_on_home()


if __name__ == "__main__":
    main([test_a_taken_name_brings_the_panel_back_with_the_export_kept])
