"""The status-bar icon in a real tray host (gtk-sni-tray under openbox), clicked with the real
pointer: a left click opens its menu, which shows the shortcuts of Open and Quit; the icon has a
tooltip; a host that starts late or restarts shows the icon again; and the error box of a tray
action while the window is away leaves the window away."""

import os
import pathlib
import subprocess

from fixture_client import start_fixture
from harness import Tarnwick, drawn, holds_for, main, screenshot, wait_for_window, wait_until, windows
from navigation_support import connected
from real_desktop import RealTrayHost, WindowManager, close_by_window_manager

OPEN_AT_LOGIN_FAILED = "Open at Login could not be changed."


def _dbus(*args):
    return subprocess.run(["dbus-send", "--session", "--print-reply", *args], stdout=subprocess.PIPE, text=True,
                          timeout=20, check=False).stdout


def item_property(tray, name):
    bus_name = tray.items()[0].split("/")[0]
    return _dbus(f"--dest={bus_name}", "/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get",
                 "string:org.kde.StatusNotifierItem", f"string:{name}")


def test_a_left_click_opens_the_menu_and_the_icon_has_a_tooltip():
    with WindowManager(), RealTrayHost() as tray, Tarnwick() as shell:
        wait_for_window("Tarnwick")
        tray.wait_for_item()
        wait_until(lambda: "Tarnwick App" in item_property(tray, "ToolTip"), "the icon's tooltip")
        # The menu carries the shortcuts the host shows beside Open and Quit.
        layout = _dbus(f"--dest={tray.items()[0].split('/')[0]}", "/MenuBar", "com.canonical.dbusmenu.GetLayout",
                       "int32:0", "int32:-1", "array:string:")
        assert layout.count('string "Control"') == 2, layout
        assert 'string "o"' in layout and 'string "q"' in layout, layout

        # Hovering shows the tooltip, a left click the menu; Escape closes it again.
        x, y = tray.icon_point()
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check=True, timeout=20)
        wait_until(tray.popup_menus, "the icon's tooltip to show", timeout=20)
        screenshot("tray-tooltip")
        menu = tray.open_menu(button=1)
        wait_until(lambda: drawn(menu), "the menu drawn, for the screenshot", timeout=20)
        screenshot("tray-menu-left-click")
        subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=20)
        wait_until(lambda: not tray.popup_menus(), "the menu to close")
        assert shell.alive(), shell.stderr()


def test_the_icon_comes_back_with_a_late_host_and_after_a_restart():
    with WindowManager(), Tarnwick() as shell:
        wait_for_window("Tarnwick")
        # Meant to last: the shell runs a while with no watcher on the bus at all.
        holds_for(2.0, shell.alive, "the shell ended without a watcher on the bus")
        with RealTrayHost() as tray:
            tray.wait_for_item()
            # The host restarts with its watcher: the icon registers with the new one.
            tray.stop_host()
            tray.stop_watcher()
            tray.start_watcher()
            tray.start_host()
            tray.wait_for_item()
            tray.open_menu(button=1)
            subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=20)
        assert shell.alive(), shell.stderr()


def test_an_error_box_of_a_tray_action_leaves_the_hidden_window_hidden():
    fx = start_fixture()
    autostart = pathlib.Path(os.environ["XDG_CONFIG_HOME"]) / "autostart"
    try:
        with WindowManager(), RealTrayHost() as tray, Tarnwick() as shell:
            window = wait_for_window("Tarnwick")
            connected(fx, shell)
            tray.wait_for_item()
            close_by_window_manager(window)
            wait_until(lambda: not windows("Tarnwick"), "the close to put the window away")

            # A file where the autostart folder must be: the entry cannot be written.
            autostart.write_text("not a folder")
            tray.choose(7)  # "Open at Login"
            box = wait_until(lambda: (windows("Tarnwick", kind="DIALOG") or [None])[0], "the error box")
            screenshot("open-at-login-error")
            assert not windows("Tarnwick"), "the error box brought the hidden window back"
            subprocess.run(["xdotool", "windowactivate", "--sync", str(box)], check=False, timeout=20)
            subprocess.run(["xdotool", "key", "Return"], check=True, timeout=20)
            wait_until(lambda: not windows("Tarnwick", kind="DIALOG"), "the box to go")
            holds_for(0.5, lambda: not windows("Tarnwick"), "answering the box brought the hidden window back")

            # Writable again: the entry is made, and it is one the desktop accepts.
            autostart.unlink()
            tray.choose(7)
            entries = wait_until(lambda: list(autostart.glob("*.desktop")) if autostart.is_dir() else None,
                                 "the autostart entry")
            checked = subprocess.run(["desktop-file-validate", str(entries[0])], stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, timeout=20, check=False)
            assert checked.returncode == 0 and not checked.stdout.strip(), checked.stdout
            assert not windows("Tarnwick")
            assert shell.alive(), shell.stderr()
    finally:
        fx.stop()


if __name__ == "__main__":
    main([test_a_left_click_opens_the_menu_and_the_icon_has_a_tooltip,
          test_the_icon_comes_back_with_a_late_host_and_after_a_restart,
          test_an_error_box_of_a_tray_action_leaves_the_hidden_window_hidden])
