"""The application menu and the support window in the real shell: the Go keys hand the page a
navigation event, the zoom keys zoom the focused page, the print key opens the print dialog, the Help menu's support item opens the
support window whose "Copy diagnostics" button puts the diagnostics on the X clipboard, the
support window opens at its size and shrinks no further than its bound, and a main page that
never becomes ready gets the support window from the start-up watchdog."""

import re
import subprocess
import urllib.parse
import time

from harness import (ARTIFACTS, Tarnwick, activate_menu_item, application_bus_name, clipboard, geometry, holds_for,
                     main, wait_for_window, wait_until, windows)
from navigation_support import Session, press
from real_desktop import WindowManager

SUPPORT_TITLE = "Tarnwick \u2014 Support"


def viewport_width(s):
    ack = s.run("locate", target="btn-unsaved", scroll=False)
    assert ack["ok"], ack
    return ack["result"]["viewport"]["width"]


def menu_bar_text():
    """The menu bar as the application exports it on the session bus (every group of it)."""
    name, path = application_bus_name()
    groups = "[" + ", ".join(str(group) for group in range(32)) + "]"
    return subprocess.run(["gdbus", "call", "--session", "--dest", name, "--object-path", path + "/menus/menubar",
                           "--method", "org.gtk.Menus.Start", groups],
                          capture_output=True, text=True, check=True, timeout=20).stdout


# The keys of the Go menu and New Quote, and the route each hands the page.
GO_KEYS = [
    ("ctrl+1", "/dashboard/inbox"),
    ("ctrl+2", "/dashboard/customers"),
    ("ctrl+3", "/dashboard/customers/pipeline"),
    ("ctrl+4", "/dashboard/quotes"),
    ("ctrl+5", "/dashboard/chat"),
    ("ctrl+6", "/dashboard/operations-calendar"),
    ("ctrl+7", "/dashboard/projects"),
    ("ctrl+8", "/dashboard/work-tasks"),
    ("ctrl+9", "/dashboard/reporting"),
    ("ctrl+n", "/dashboard/quotes/new"),
]


def test_each_go_key_hands_the_page_its_route():
    with Session() as s:
        assert s.run("navigation-opt-in", on=True)["ok"]
        for key, path in GO_KEYS:
            since = s.fx.mark()
            press(s.window, key)
            event = s.fx.wait_for(kind="navigate-event", loadId=s.load_id, since=since)
            assert event["detail"] == {"action": "path", "path": path}, (key, event)
        s.still_on_home()


def test_a_page_that_did_not_opt_in_is_moved_to_the_route_itself():
    # No handler of its own: the key's route loads as a new document of the application.
    with Session() as s:
        since = s.fx.mark()
        press(s.window, "ctrl+2")
        s.fx.wait_for(lambda r: urllib.parse.urlsplit(r["href"]).path == "/dashboard/customers", kind="load",
                      role="app", isTop=True, since=since, timeout=30)
        assert not s.fx.records(since, kind="navigate-event")
        assert s.shell.alive()


def test_settings_follows_the_apps_own_route_to_comms_and_away():
    with Session() as s:
        assert s.run("navigation-opt-in", on=True)["ok"]
        # The app routes itself to "/comms": no new document, only its history changes.
        assert s.run("push-state", path="/comms")["result"]["path"] == "/comms"
        since = s.fx.mark()
        press(s.window, "ctrl+comma")
        event = s.fx.wait_for(kind="account-settings-event", loadId=s.load_id, since=since)
        assert event["path"] == "/comms", event
        s.fx.expect_none(1.0, kind="navigate-event", since=since)

        assert s.run("push-state", path="/dashboard/customers")["result"]["path"] == "/dashboard/customers"
        since = s.fx.mark()
        press(s.window, "ctrl+comma")
        event = s.fx.wait_for(kind="navigate-event", loadId=s.load_id, since=since)
        assert event["detail"] == {"action": "path", "path": "/dashboard/settings"}, event
        s.fx.expect_none(1.0, kind="account-settings-event", since=since)
        s.still_on_home()


def test_ctrl_equal_zooms_the_focused_page_and_ctrl_0_resets_it():
    with Session() as s:
        before = viewport_width(s)
        press(s.window, "ctrl+equal")
        # At 110 % the same window holds fewer CSS pixels.
        wait_until(lambda: abs(viewport_width(s) - before / 1.1) <= 2, "the page to zoom to 110 %")
        press(s.window, "ctrl+0")
        wait_until(lambda: viewport_width(s) == before, "the page back at actual size")


def test_ctrl_p_opens_the_print_dialog_over_the_main_window():
    with Session() as s:
        press(s.window, "ctrl+p")
        dialog = wait_until(lambda: (windows("Print", kind="DIALOG") or [None])[0], "the print dialog")
        press(dialog, "Escape")
        wait_until(lambda: not windows("Print", kind="DIALOG"), "the print dialog to close")
        assert s.shell.alive()
        # The page still answers: nothing waited in a nested loop.
        assert s.run("probe")["ok"]


def test_help_support_opens_the_support_window_and_copy_diagnostics_fills_the_clipboard():
    with Session() as s:
        # The Help menu holds the item, bound to the action activated below.
        bar = menu_bar_text()
        assert "'Help'" in bar and "Tarnwick Support\u2026" in bar and "'app.support'" in bar, bar
        activate_menu_item("support")
        support = wait_for_window(SUPPORT_TITLE)
        # A second request finds the same window instead of building another.
        activate_menu_item("support")
        holds_for(1.0, lambda: len(windows(SUPPORT_TITLE)) == 1, "a second support window was built")
        assert not windows("Tarnwick", kind="DIALOG"), "a notice said the window could not be opened"
        # The keys below go nowhere until the page is there: read its text (as a person would copy
        # it) until it shows.
        def page_text():
            subprocess.run(["xdotool", "windowfocus", "--sync", str(support)], check=False, timeout=20)
            subprocess.run(["xdotool", "key", "--delay", "100", "ctrl+a", "ctrl+c"], check=True, timeout=20)
            return clipboard()
        wait_until(lambda: "Connection and support" in page_text(), "the support page to show")
        # "Copy diagnostics" is the page's fourth button: Tab there and press it.
        subprocess.run(["xdotool", "key", "--delay", "150", "Tab", "Tab", "Tab", "Tab", "Return"], check=True,
                       timeout=20)
        text = wait_until(lambda: clipboard() if "Support correlation: " in clipboard() else None,
                          "the diagnostics on the clipboard")
        assert text.startswith("Tarnwick\nPurpose: "), text
        assert "Platform: linux\n" in text, text
        assert s.shell.alive()


def test_the_support_window_opens_at_its_size_and_shrinks_to_its_bound_and_no_further():
    # The window manager resizes as a user's drag would: 600 x 480 to begin with, then down to
    # 440 x 360 and not a pixel below, while one pixel above the bound is taken as asked.
    def size(window):
        shape = geometry(window)
        return shape["width"], shape["height"]

    def resized(window, width, height):
        subprocess.run(["xdotool", "windowsize", "--sync", str(window), str(width), str(height)], check=False,
                       timeout=20)
        last = [None]

        def settled():
            now, last[0] = last[0], size(window)
            return now == last[0]
        wait_until(settled, "the window to keep one size", interval=0.3)
        return size(window)

    with WindowManager(), Tarnwick() as shell:
        wait_for_window("Tarnwick")
        activate_menu_item("support")
        support = wait_for_window(SUPPORT_TITLE)
        assert wait_until(lambda: size(support) == (600, 480), "the window at its size", timeout=20)
        assert resized(support, 441, 361) == (441, 361)
        assert resized(support, 440, 360) == (440, 360)
        assert resized(support, 439, 359) == (440, 360)
        assert resized(support, 100, 100) == (440, 360)
        assert shell.alive(), shell.stderr()


def icon_pixels(window):
    """How many pixels of the window's screenshot have the teal of the application icon's sky
    (#2d7f8c to #174a63), which neither GTK's theme nor its missing-image icon uses."""
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    shot = ARTIFACTS / f"about-{window}.png"
    subprocess.run(["import", "-window", str(window), str(shot)], check=True, timeout=60, capture_output=True)
    histogram = subprocess.run(["convert", str(shot), "-format", "%c", "histogram:info:-"], check=True,
                               timeout=60, capture_output=True, text=True).stdout
    count = 0
    for line in histogram.splitlines():
        found = re.match(r"\s*(\d+):\s*\(\s*(\d+),\s*(\d+),\s*(\d+)", line)
        if not found:
            continue
        n, r, g, b = (int(v) for v in found.groups())
        if r < 60 and 60 <= g <= 140 and 90 <= b <= 155 and g - r > 30 and b > g:
            count += n
    return count


def test_the_about_box_shows_the_applications_icon():
    with Tarnwick() as shell:
        wait_for_window("Tarnwick")
        activate_menu_item("standard.about")
        about = wait_until(lambda: (windows("About Tarnwick App", kind=None) or [None])[0], "the About box")
        # The logo is drawn with the box; give the first frame a moment to land.
        wait_until(lambda: icon_pixels(about) >= 400, "the application's icon in the About box", timeout=20)
        assert shell.alive(), shell.stderr()


def test_a_main_page_that_never_becomes_ready_gets_the_support_window():
    # No application server: the main page never loads, so it never reports ready.
    with Tarnwick() as shell:
        wait_for_window("Tarnwick")
        started = time.monotonic()
        wait_for_window(SUPPORT_TITLE, timeout=60)
        assert time.monotonic() - started >= 15, "the support window came before the watchdog's time"
        assert shell.alive()


if __name__ == "__main__":
    main([
        test_each_go_key_hands_the_page_its_route,
        test_a_page_that_did_not_opt_in_is_moved_to_the_route_itself,
        test_settings_follows_the_apps_own_route_to_comms_and_away,
        test_ctrl_equal_zooms_the_focused_page_and_ctrl_0_resets_it,
        test_ctrl_p_opens_the_print_dialog_over_the_main_window,
        test_help_support_opens_the_support_window_and_copy_diagnostics_fills_the_clipboard,
        test_the_support_window_opens_at_its_size_and_shrinks_to_its_bound_and_no_further,
        test_the_about_box_shows_the_applications_icon,
        test_a_main_page_that_never_becomes_ready_gets_the_support_window,
    ])
