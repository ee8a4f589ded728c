"""The main window comes back where it was, the tray icon's menu (read and clicked over
com.canonical.dbusmenu through a test-side StatusNotifier watcher) drives keep-running, and a
hidden start shows nothing until the user asks for the window.

A process killed while it saves the geometry leaves the previous window.json in force: that is
a unit test (GeometryFileTest.AProcessKilledWhileSavingNeverLeavesAHalfFile), where the kill can
be placed between the write and the rename."""

import json
import subprocess

from fixture_client import start_fixture
from harness import (Tarnwick, TrayHost, close_window, config_folder, holds_for, launch_again, main, saved_geometry,
                     screenshot, shell_pids, wait_for_window, wait_until, website_store, window_box, windows)
from navigation_support import connected, press


def test_moved_and_resized_window_comes_back_after_a_quit():
    fx = start_fixture()
    try:
        with Tarnwick(env={"TARNWICK_LOG": "1"}) as shell:
            window = wait_for_window("Tarnwick")
            load = connected(fx, shell)
            subprocess.run(["xdotool", "windowmove", "--sync", str(window), "230", "170"], check=True, timeout=20)
            subprocess.run(["xdotool", "windowsize", "--sync", str(window), "1180", "760"], check=True, timeout=20)
            wait_until(lambda: window_box(window) == (230, 170, 1180, 760), "the window to move and resize")
            fx.run("auto-answer", load=load, mode="settled")
            press(window, "ctrl+q")
            assert shell.wait_exit(timeout=20) == 0, shell.stderr()
        # The file holds the content's size and the visible frame's corner (our own title bar and
        # the resize border around it are outside the content), compactly, in member order.
        saved = saved_geometry()
        assert saved is not None and list(saved) == ["x", "y", "width", "height"], saved
        assert (config_folder() / "window.json").read_text() == json.dumps(saved, separators=(",", ":"))
        assert saved["width"] <= 1180 and saved["height"] <= 760, saved
        assert oct(config_folder().stat().st_mode & 0o777) == oct(0o700)

        fx.reset()
        with Tarnwick() as shell:
            window = wait_for_window("Tarnwick")
            wait_until(lambda: window_box(window) == (230, 170, 1180, 760),
                       f"the saved geometry to return (now {window_box(window)})", timeout=20)
            assert shell.alive(), shell.stderr()
    finally:
        fx.stop()


def test_tray_menu_brings_back_the_window_and_switches_keep_running_off():
    fx = start_fixture()
    try:
        with TrayHost() as tray, Tarnwick(env={"TARNWICK_LOG": "1"}) as shell:
            window = wait_for_window("Tarnwick")
            load = connected(fx, shell)
            tray.wait_for_item()
            menu = tray.menu()
            # What the user reads in the menu; where each entry sits is layout.
            labels = [entry["label"] for entry in menu if entry["type"] != "separator"]
            assert sorted(labels) == sorted(["Open Tarnwick App", "Inbox", "Tasks", "Comms", "New Quote",
                                             "Keep Running When Window Closes", "Open at Login",
                                             "Incoming Call Notifications", "Quit Tarnwick App"]), labels
            checks = {entry["label"]: entry["checked"] for entry in menu if entry["toggle"] == "checkmark"}
            assert checks == {"Keep Running When Window Closes": True, "Open at Login": False,
                              "Incoming Call Notifications": False}, checks

            # Keep-running (the default): the close hides the window, saving its geometry first.
            close_window(window)
            wait_until(lambda: not windows("Tarnwick"), "the window to go to the background")
            assert shell.alive(), shell.stderr()
            assert saved_geometry() is not None
            tray.click("Open Tarnwick App")
            assert wait_for_window("Tarnwick") == window

            # The Go rows and New Quote hand the page its route.
            fx.run("navigation-opt-in", load=load, on=True)
            for label, path in [("Inbox", "/dashboard/inbox"), ("Tasks", "/dashboard/work-tasks"),
                                ("Comms", "/dashboard/chat"), ("New Quote", "/dashboard/quotes/new")]:
                mark = fx.mark()
                tray.click(label)
                event = fx.wait_for(kind="navigate-event", loadId=load, since=mark)
                assert event["detail"] == {"action": "path", "path": path}, event

            # Switched off from the tray: stored, shown in the menu, and the close asks to quit.
            tray.click("Keep Running When Window Closes")
            wait_until(lambda: not {e["label"]: e["checked"] for e in tray.menu()}["Keep Running When Window Closes"],
                       "the check mark to go")
            stored = (config_folder() / "desktop-preferences.json").read_text()
            assert stored == '{"keepRunning":false}', stored
            fx.run("auto-answer", load=load, mode="settled")
            close_window(window)
            fx.wait_for(kind="challenge", loadId=load)
            assert shell.wait_exit(timeout=20) == 0, shell.stderr()
    finally:
        fx.stop()


def test_page_switches_the_overlay_title_bar():
    fx = start_fixture()
    try:
        with Tarnwick() as shell:
            window = wait_for_window("Tarnwick")
            load = connected(fx, shell)
            overlay = fx.call_result(fx.run("window-chrome", load=load, action="overlay"))
            assert overlay["outcome"] == "resolved", overlay
            # Under the overlay the window's title is empty; "standard" gives "Tarnwick" back.
            wait_until(lambda: not windows("Tarnwick"), "the title to go under the overlay")
            screenshot("overlay-title-bar")
            standard = fx.call_result(fx.run("window-chrome", load=load, action="standard"))
            assert standard["outcome"] == "resolved", standard
            assert wait_for_window("Tarnwick") == window
            refused = fx.call_result(fx.run("window-chrome", load=load, action="DRAG"))
            assert refused["outcome"] == "rejected" and "Window chrome schema rejected" in str(refused["error"]), \
                refused
            assert shell.alive(), shell.stderr()
    finally:
        fx.stop()


def test_hidden_start_shows_no_window_until_launched_again():
    fx = start_fixture()
    try:
        with TrayHost() as tray, Tarnwick("--hidden") as shell:
            wait_until(website_store, "the main window to be built")
            tray.wait_for_item()
            connected(fx, shell)
            # The page loads in the hidden window; nothing is mapped meanwhile.
            holds_for(2.0, lambda: not windows("Tarnwick", kind=None), "a --hidden start mapped a window")
            done = launch_again()
            assert done.returncode == 0, (done.returncode, done.stderr)
            assert shell_pids() == [shell.pid]
            wait_for_window("Tarnwick")
    finally:
        fx.stop()


def test_hidden_start_without_a_tray_host_starts_minimised():
    # Nothing could bring a hidden window back without a tray: it starts iconified instead.
    with Tarnwick("--hidden") as shell:
        # Mapped at once: there is no window manager here to keep an iconic window unmapped.
        window = wait_for_window("Tarnwick")
        hints = subprocess.run(["xprop", "-id", str(window), "WM_HINTS"], stdout=subprocess.PIPE, text=True,
                               timeout=20).stdout
        assert "Initial state is Iconic" in hints, hints
        assert shell.alive(), shell.stderr()


if __name__ == "__main__":
    main([test_moved_and_resized_window_comes_back_after_a_quit,
          test_tray_menu_brings_back_the_window_and_switches_keep_running_off,
          test_page_switches_the_overlay_title_bar,
          test_hidden_start_shows_no_window_until_launched_again,
          test_hidden_start_without_a_tray_host_starts_minimised])
