"""The files the shell keeps in its configuration folder, end to end: whatever sits at their
names (a FIFO, a hard link, the leftovers of a killed write) neither holds the start nor gets
written through. Real binary, real files."""

import json
import os
import shutil

from harness import config_folder, fresh_folder, geometry, main
from navigation_support import Session, press

SETTINGS_FILES = ("window.json", "desktop-preferences.json", "user-defaults.ini")


def empty_config_folder():
    folder = config_folder()
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    return folder


def test_fifos_in_place_of_the_settings_files_do_not_hold_the_start():
    folder = empty_config_folder()
    for name in SETTINGS_FILES:
        os.mkfifo(folder / name)
    # A blocking open of any of them would wait for a writer for ever: no window, no page.
    with Session() as s:
        shape = geometry(s.window)
        assert shape["map_state"] == "IsViewable", shape
        assert s.shell.alive(), s.shell.stderr()


def test_leftovers_are_removed_at_start_and_a_hard_link_is_not_written_through():
    folder = empty_config_folder()
    victim = fresh_folder("outside") / "victim.txt"
    victim.write_text("not the shell's")
    # What killed or failed writes of earlier runs left, and a hard link where an older build's
    # fixed temporary name was.
    leftovers = ["user-defaults.ini.Ab3xY9", "user-defaults.ini.q0W9e8", "window.pending.json.Zz1Yy2",
                 "desktop-preferences.pending.json"]
    for name in leftovers:
        (folder / name).write_text("")
    os.link(victim, folder / "window.pending.json")
    (folder / "user-defaults.ini.unreadable").write_text("kept for the user")
    with Session() as s:
        assert not [name for name in leftovers + ["window.pending.json"] if (folder / name).exists()], \
            sorted(p.name for p in folder.iterdir())
        assert (folder / "user-defaults.ini.unreadable").read_text() == "kept for the user"
        # The settled page lets the quit through; the quit saves the geometry.
        press(s.window, "ctrl+q")
        status = s.shell.wait_exit(timeout=15)
        assert status == 0, (status, s.shell.stderr())
    saved = json.loads((folder / "window.json").read_text())
    assert set(saved) == {"x", "y", "width", "height"}, saved
    assert victim.read_text() == "not the shell's"
    temporaries = [p.name for p in folder.iterdir() if ".pending." in p.name or p.name.startswith("user-defaults.ini.")]
    assert temporaries == ["user-defaults.ini.unreadable"], temporaries


if __name__ == "__main__":
    main([test_fifos_in_place_of_the_settings_files_do_not_hold_the_start,
          test_leftovers_are_removed_at_start_and_a_hard_link_is_not_written_through])
