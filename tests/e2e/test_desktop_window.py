"""The main window on a real desktop: openbox manages it and a real StatusNotifier host
(gtk-sni-tray) shows the icon. A window put away by its close comes back where it was, a quit
while it is away keeps the frame the user last saw, and a --hidden start brings up nothing, not
even the start-up watchdog's support window, with a tray host or without one."""

import subprocess
import time

from fixture_client import start_fixture
from harness import (Tarnwick, holds_for, main, saved_geometry, screenshot, wait_for_window, wait_until, window_box,
                     windows)
from navigation_support import connected
from real_desktop import RealTrayHost, WindowManager, close_by_window_manager

SUPPORT_TITLE = "Tarnwick \u2014 Support"


def _x(*args):
    return subprocess.run(["xdotool", *args], stdout=subprocess.PIPE, text=True, timeout=20, check=False).stdout


def move(window, x, y):
    _x("windowmove", "--sync", str(window), str(x), str(y))
    wait_until(lambda: window_box(window)[:2] == (x, y), f"the window to move to {x},{y} (at {window_box(window)})")


def wm_state(window):
    """The ICCCM state the window manager gave the window ("Normal", "Iconic"), or None."""
    found = subprocess.run(["xprop", "-id", str(window), "WM_STATE"], stdout=subprocess.PIPE, text=True,
                           timeout=20, check=False).stdout
    for line in found.splitlines():
        if "window state:" in line:
            return line.split(":", 1)[1].strip()
    return None


def test_a_window_put_away_by_its_close_comes_back_where_it_was():
    fx = start_fixture()
    try:
        with WindowManager(), RealTrayHost() as tray, Tarnwick() as shell:
            window = wait_for_window("Tarnwick")
            connected(fx, shell)
            tray.wait_for_item()
            move(window, 333, 222)
            where = window_box(window)
            for turn in range(2):
                close_by_window_manager(window)
                wait_until(lambda: not windows("Tarnwick"), "the close to put the window away")
                assert shell.alive(), shell.stderr()
                tray.choose(1)  # "Open Tarnwick App"
                assert wait_for_window("Tarnwick") == window
                # Back where it was, and still there once the window manager has had the time to
                # place it somewhere else, as it did before.
                wait_until(lambda: window_box(window) == where, f"the window back at {where} (turn {turn})")
                holds_for(0.5, lambda: window_box(window) == where, f"the window left {where} (turn {turn})")
            screenshot("back-where-it-was")
    finally:
        fx.stop()


def test_a_quit_from_the_tray_while_away_keeps_the_frame_the_user_saw():
    fx = start_fixture()
    try:
        with WindowManager(), RealTrayHost() as tray, Tarnwick() as shell:
            window = wait_for_window("Tarnwick")
            load = connected(fx, shell)
            tray.wait_for_item()
            move(window, 333, 222)
            close_by_window_manager(window)
            wait_until(lambda: not windows("Tarnwick"), "the close to put the window away")
            at_hide = saved_geometry()
            assert at_hide is not None, "nothing was saved when the window went away"
            fx.run("auto-answer", load=load, mode="settled")
            tray.choose(9)  # "Quit Tarnwick App"
            assert shell.wait_exit(timeout=30) == 0, shell.stderr()
        assert saved_geometry() == at_hide, (saved_geometry(), at_hide)

        fx.reset()
        with WindowManager(), Tarnwick() as shell:
            window = wait_for_window("Tarnwick")
            wait_until(lambda: window_box(window)[:2] == (333, 222),
                       f"the window to open where the user left it (at {window_box(window)})", timeout=20)
            assert shell.alive(), shell.stderr()
    finally:
        fx.stop()


def maximised(window):
    found = subprocess.run(["xprop", "-id", str(window), "_NET_WM_STATE"], stdout=subprocess.PIPE, text=True,
                           timeout=20, check=False).stdout
    return "_NET_WM_STATE_MAXIMIZED_VERT" in found and "_NET_WM_STATE_MAXIMIZED_HORZ" in found


def outer_box(window):
    """The window's frame on screen (x, y, width, height), borders included."""
    info = subprocess.run(["xwininfo", "-id", str(window)], stdout=subprocess.PIPE, text=True, timeout=20,
                          check=True).stdout
    values = {}
    for line in info.splitlines():
        key, _, value = line.strip().partition(":")
        values[key.strip()] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]), int(values["Width"]),
            int(values["Height"]))


def chrome(fx, load, action):
    return fx.call_result(fx.run("window-chrome", load=load, action=action))


def test_the_page_zooms_and_drags_the_window_only_when_something_changes():
    fx = start_fixture()
    try:
        with WindowManager(), Tarnwick() as shell:
            window = wait_for_window("Tarnwick")
            load = connected(fx, shell)
            move(window, 200, 150)

            assert chrome(fx, load, "zoom")["outcome"] == "resolved"
            wait_until(lambda: maximised(window), "the window manager to maximise the window")
            assert chrome(fx, load, "zoom")["outcome"] == "resolved"
            wait_until(lambda: not maximised(window), "the window manager to restore the window")

            # A drag with the button still held moves the window with the pointer.
            x, y, _, _ = window_box(window)
            _x("mousemove", "--sync", str(x + 400), str(y + 300))
            _x("mousedown", "1")
            try:
                assert chrome(fx, load, "drag")["outcome"] == "resolved"
                for step in range(1, 6):
                    _x("mousemove", "--sync", str(x + 400 + 20 * step), str(y + 300 + 10 * step))
                    time.sleep(0.05)  # a person's drag: the moves arrive as separate motion events
            finally:
                _x("mouseup", "1")
            wait_until(lambda: window_box(window)[:2] == (x + 100, y + 50),
                       f"the window to follow the pointer (at {window_box(window)})")
            # The press is over: a later drag has no press of its own and moves nothing.
            late = chrome(fx, load, "drag")
            assert late["outcome"] == "rejected" and "The window could not be moved" in str(late["error"]), late
            _x("mousemove", "--sync", "50", "50")
            holds_for(0.3, lambda: window_box(window)[:2] == (x + 100, y + 50), "a drag without a press moved the window")
            assert shell.alive(), shell.stderr()

        fx.reset()
        with Tarnwick() as shell:
            window = wait_for_window("Tarnwick")
            load = connected(fx, shell)
            # No window manager: nobody would maximise the window, and the page is told so.
            refused = chrome(fx, load, "zoom")
            assert refused["outcome"] == "rejected" and "The window could not be zoomed" in str(refused["error"]), \
                refused
    finally:
        fx.stop()


def test_unmaximise_after_a_start_at_the_full_screen_size_fits_the_screen():
    from harness import config_folder
    folder = config_folder()
    folder.mkdir(parents=True, exist_ok=True)
    # What a quit of a maximised window leaves: the whole screen under our own title bar.
    (folder / "window.json").write_text('{"x":0,"y":0,"width":1920,"height":1154}')
    fx = start_fixture()
    try:
        with WindowManager(), Tarnwick() as shell:
            window = wait_for_window("Tarnwick")
            load = connected(fx, shell)
            fits = lambda box: box[0] >= 0 and box[1] >= 0 and box[0] + box[2] <= 1920 and box[1] + box[3] <= 1200
            wait_until(lambda: fits(outer_box(window)), "the window to fit the screen")
            holds_for(0.5, lambda: fits(outer_box(window)), "the window left the screen")
            assert chrome(fx, load, "zoom")["outcome"] == "resolved"
            wait_until(lambda: maximised(window), "the window to maximise")
            assert chrome(fx, load, "zoom")["outcome"] == "resolved"
            wait_until(lambda: not maximised(window), "the window to unmaximise")
            wait_until(lambda: fits(outer_box(window)), "the unmaximised window to fit the screen")
            holds_for(0.5, lambda: fits(outer_box(window)), "the unmaximised window left the screen")
            screenshot("unmaximised")
    finally:
        fx.stop()
        (folder / "window.json").unlink(missing_ok=True)


def quiet_watchdog(shell, seconds=25):
    """No support window for longer than the start-up watchdog waits, and the shell still runs."""
    def quiet():
        assert shell.alive(), shell.stderr()
        return not windows(SUPPORT_TITLE, kind=None)
    holds_for(seconds, quiet, "the watchdog opened the support window")


def test_a_hidden_start_with_a_tray_host_keeps_the_watchdog_quiet():
    # No application server: the page never becomes ready, which is what wakes the watchdog.
    with WindowManager(), RealTrayHost() as tray, Tarnwick("--hidden") as shell:
        tray.wait_for_item()
        quiet_watchdog(shell)
        assert not windows("Tarnwick", kind=None), "a --hidden start mapped a window"


def test_a_hidden_start_without_a_tray_host_keeps_the_watchdog_quiet():
    with WindowManager(), Tarnwick("--hidden") as shell:
        window = wait_until(lambda: (windows("Tarnwick", visible_only=False) or [None])[0], "the main window")
        wait_until(lambda: wm_state(window) == "Iconic", "the window manager to keep the window iconic")
        quiet_watchdog(shell)
        assert wm_state(window) == "Iconic", wm_state(window)
        screenshot("hidden-start-without-tray")


if __name__ == "__main__":
    main([test_a_window_put_away_by_its_close_comes_back_where_it_was,
          test_the_page_zooms_and_drags_the_window_only_when_something_changes,
          test_unmaximise_after_a_start_at_the_full_screen_size_fits_the_screen,
          test_a_quit_from_the_tray_while_away_keeps_the_frame_the_user_saw,
          test_a_hidden_start_with_a_tray_host_keeps_the_watchdog_quiet,
          test_a_hidden_start_without_a_tray_host_keeps_the_watchdog_quiet])
