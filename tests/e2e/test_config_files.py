"""The files the shell keeps in its configuration folder and its login entry, end to end: whatever
sits at their names (a FIFO, a hard link, the leftovers of a killed write, a file of unreadable
text) neither holds the start nor gets written through nor is lost. Real binary, real files."""

import json
import os
import shutil

import pathlib

from harness import TrayHost, config_folder, fresh_folder, geometry, main, wait_until, windows
from navigation_support import Session, press
from real_desktop import WindowManager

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


def login_entry():
    """The login entry "Open at Login" writes: the session starts it at log-in."""
    return pathlib.Path(os.environ["XDG_CONFIG_HOME"]) / "autostart" / f"{config_folder().name}.desktop"


def open_at_login_checked(tray):
    return {entry["label"]: entry["checked"] for entry in tray.menu()}["Open at Login"]


def test_the_login_entry_is_read_without_blocking_and_only_the_shells_own_counts():
    entry = login_entry()
    shutil.rmtree(entry.parent, ignore_errors=True)
    entry.parent.mkdir(parents=True)
    # What a write killed midway leaves beside the entry (GLib's temporaries and ours share the
    # pattern), and a file of another program the pattern must not reach.
    leftovers = [f"{entry.name}.Ab3xY9", f"{entry.name}.0qW9e8"]
    for name in leftovers:
        (entry.parent / name).write_text("[Desktop Entry]\n")
    (entry.parent / "other.desktop").write_text("[Desktop Entry]\nType=Application\nExec=other\n")
    # A FIFO in the entry's place: reading it to tick the tray item would wait for a writer for ever.
    os.mkfifo(entry)
    with WindowManager(), TrayHost() as tray, Session() as s:
        assert geometry(s.window)["map_state"] == "IsViewable"
        tray.wait_for_item()
        assert open_at_login_checked(tray) is False
        assert not [name for name in leftovers if (entry.parent / name).exists()], sorted(os.listdir(entry.parent))
        assert (entry.parent / "other.desktop").exists()
    # An entry the session would not start this shell from is not shown as on; switching it on
    # writes the shell's own, which is.
    for text in ["", "[Desktop Entry]\nType=Application\nExec=/usr/bin/true --hidden\n"]:
        entry.unlink()
        entry.write_text(text)
        with WindowManager(), TrayHost() as tray, Session() as s:
            tray.wait_for_item()
            assert open_at_login_checked(tray) is False, text
            tray.click("Open at Login")
            wait_until(lambda: open_at_login_checked(tray), "Open at Login to show the entry written")
            assert "--hidden" in entry.read_text() and not windows("Tarnwick", kind="DIALOG")
            assert sorted(p.name for p in entry.parent.iterdir()) == sorted(["other.desktop", entry.name])


def test_an_unreadable_settings_file_is_kept_aside_when_the_setting_is_saved():
    folder = empty_config_folder()
    login_entry().unlink(missing_ok=True)
    (folder / "window.json").write_text("not geometry")
    (folder / "desktop-preferences.json").write_text("not a preference")
    with WindowManager(), TrayHost() as tray, Session() as s:
        tray.wait_for_item()
        # Both read as nothing stored: keep-running on, the window where it was built.
        tray.click("Keep Running When Window Closes")
        stored = folder / "desktop-preferences.json"
        wait_until(lambda: stored.exists() and stored.read_text() == '{"keepRunning":false}', "the switch stored")
        assert (folder / "desktop-preferences.json.unreadable").read_text() == "not a preference"
        press(s.window, "ctrl+q")
        assert s.shell.wait_exit(timeout=15) == 0, s.shell.stderr()
        assert "unreadable window.json kept as" in s.shell.stderr()
    assert (folder / "window.json.unreadable").read_text() == "not geometry"
    assert set(json.loads((folder / "window.json").read_text())) == {"x", "y", "width", "height"}


if __name__ == "__main__":
    main([test_fifos_in_place_of_the_settings_files_do_not_hold_the_start,
          test_leftovers_are_removed_at_start_and_a_hard_link_is_not_written_through,
          test_the_login_entry_is_read_without_blocking_and_only_the_shells_own_counts,
          test_an_unreadable_settings_file_is_kept_aside_when_the_setting_is_saved])
