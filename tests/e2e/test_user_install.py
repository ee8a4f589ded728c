"""A per-user install as a new user makes it: scripts/install-user puts the program in a directory
of its own, its entry in the desktop's menu and its icon in the user's icon theme; the menu entry
starts the shell and names its window; Open at Login writes a login entry of the same form; and
scripts/uninstall-user takes all of it away again, leaving the home as it was."""

import configparser
import os
import pathlib
import shlex
import signal
import subprocess

import harness
from harness import SYSTEM_PYTHON, TrayHost, main, wait_for_window, wait_until

SOURCE = pathlib.Path(os.environ["TARNWICK_SOURCE_DIR"])
BUILD = pathlib.Path(os.environ["TARNWICK_BUILD_DIR"])
HOME = pathlib.Path(os.environ["HOME"])
DATA = pathlib.Path(os.environ["XDG_DATA_HOME"])
CONFIG = pathlib.Path(os.environ["XDG_CONFIG_HOME"])
PREFIX = HOME / ".local" / "opt" / "tarnwick"


APP_ID = harness.application_id()


def everything():
    """Every path below the home and the XDG folders, with each file's bytes."""
    found = {}
    for top in {HOME, DATA, CONFIG}:
        for path in top.rglob("*"):
            found[str(path)] = None if path.is_dir() and not path.is_symlink() else path.read_bytes()
    return found


def run(*args):
    done = subprocess.run([str(a) for a in args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=300, check=False)
    assert done.returncode == 0, f"{args}: {done.stdout}"
    return done.stdout


def read_entry(path):
    parser = configparser.RawConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    parser.read_string(path.read_text(encoding="utf-8"))
    return dict(parser["Desktop Entry"])


def exec_arguments(value):
    """The argument vector of an Exec value: the string's escapes first, then the quoting."""
    unescaped = value.replace("\\\\", "\0").replace("\\s", " ").replace("\0", "\\")
    return [argument.replace("%%", "%") for argument in shlex.split(unescaped)]


def assert_valid(path):
    report = run("desktop-file-validate", path)
    assert report.strip() == "", f"{path}: {report}"


def icon_file(name):
    """Where the desktop's icon theme finds the named icon for this user, or None."""
    script = ("import sys, gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk; "
              "info = Gtk.IconTheme.get_default().lookup_icon(sys.argv[1], 48, 0); "
              "print(info.get_filename() if info else '')")
    found = run(SYSTEM_PYTHON, "-c", script, name).strip()
    return pathlib.Path(found) if found else None


def window_class(window):
    out = run("xprop", "-id", window, "WM_CLASS")
    return [part.strip().strip('"') for part in out.split("=", 1)[1].split(",")]


def shell_state(path):
    """The shell's own state (preferences, website data) is the user's, not the install's."""
    return any(pathlib.Path(path).is_relative_to(top / APP_ID) for top in (DATA, CONFIG))


def test_install_then_uninstall_gives_back_the_home_as_it_was():
    before = everything()
    run(SOURCE / "scripts" / "install-user", BUILD)
    assert (PREFIX / "bin" / "tarnwick").is_file()
    assert everything() != before
    run(SOURCE / "scripts" / "uninstall-user", BUILD)
    assert everything() == before


def test_menu_entry_starts_the_shell_and_login_entry_matches_it():
    before = everything()
    print(run(SOURCE / "scripts" / "install-user", BUILD), flush=True)

    launcher = DATA / "applications" / f"{APP_ID}.desktop"
    assert_valid(launcher)
    fields = read_entry(launcher)
    assert exec_arguments(fields["Exec"]) == [str(PREFIX / "bin" / "tarnwick")], fields
    assert fields["Icon"] == "tarnwick" and fields["Categories"] == "Office;", fields
    found = icon_file("tarnwick")
    assert found is not None and DATA / "icons" / "hicolor" in found.parents, found

    with TrayHost() as tray:
        # Started the way the desktop's menu starts it, by the entry's id.
        subprocess.Popen(["gtk-launch", APP_ID], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, start_new_session=True)
        window = wait_for_window("Tarnwick")
        pid = int(run("xdotool", "getwindowpid", window))
        try:
            assert os.path.realpath(f"/proc/{pid}/exe") == str(PREFIX / "bin" / "tarnwick")
            # The desktop matches the running window to its entry by this class.
            assert fields["StartupWMClass"] in window_class(window), window_class(window)

            tray.wait_for_item()
            tray.click("Open at Login")
            login = CONFIG / "autostart" / f"{APP_ID}.desktop"
            wait_until(login.exists, "the login entry")
            assert_valid(login)
            started = read_entry(login)
            assert exec_arguments(started["Exec"]) == [str(PREFIX / "bin" / "tarnwick"), "--hidden"], started
            for key in ("Name", "Icon", "Categories", "StartupWMClass"):
                assert started[key] == fields[key], (key, started, fields)
        finally:
            os.kill(pid, signal.SIGTERM)
            wait_until(lambda: not os.path.exists(f"/proc/{pid}"), "the installed shell to end")

    print(run(SOURCE / "scripts" / "uninstall-user", BUILD), flush=True)
    after = everything()
    left = [path for path in sorted(set(after) - set(before)) if not shell_state(path)]
    assert not left, left
    assert {path: data for path, data in after.items() if path in before} == before


if __name__ == "__main__":
    main([test_install_then_uninstall_gives_back_the_home_as_it_was,
          test_menu_entry_starts_the_shell_and_login_entry_matches_it])
