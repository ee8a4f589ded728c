"""A running download under the real engine, against a server whose export never completes: a
frame of another origin gets no download without the user's click, and with one the download is
shown in a window of its own (name, amounts, Cancel) whose Cancel, and the window manager's close
as well, stop it and leave no file; a Reload or Quit the download holds up offers to cancel it,
and then asks the page and goes on; a start-up removes what an earlier run left half-downloaded.
The windows are managed by openbox, as a user's are."""

import os
import pathlib
import urllib.parse

from harness import config_folder, geometry, holds_for, main, screenshot, wait_until, windows, xdotool
from navigation_support import Session, accept, boxes, click, notices, press
from real_desktop import WindowManager, close_by_window_manager

DOWNLOAD_TITLE = "Tarnwick \u2014 Download"
RUNNING_TITLE = "A download is still running"
ENDLESS = "/export/endless.csv?stall=1"
REFUSED = "tarnwick: download refused: not started by the user or the application"


def cache():
    return pathlib.Path(os.environ["XDG_CACHE_HOME"])


def staged_files():
    return sorted(cache().glob("*/download-temp/*"))


def staged_bytes():
    total = 0
    for path in staged_files():
        try:
            total += path.stat().st_size
        except OSError:
            pass  # renamed or removed between the listing and the look
    return total


def download_window():
    found = windows(DOWNLOAD_TITLE)
    return found[0] if len(found) == 1 else None


def frame_with_download(s, frame_id, **query):
    """A frame of the second origin with a control that downloads the endless export of its own
    origin; with auto=1 it starts the download itself, with no gesture."""
    target = s.fx.cross_origin + ENDLESS
    url = f"{s.fx.cross_origin}/frame?frameId={frame_id}&download={urllib.parse.quote(target, safe='')}"
    url += "".join(f"&{key}={value}" for key, value in query.items())
    ack = s.run("open-frame", url=url, frameId=frame_id)
    assert ack["ok"], ack
    s.fx.wait_for(kind="frame-load", frameId=frame_id, timeout=20)


def press_cancel(window):
    """A real click on the window's Cancel button, at the right end of its bottom row."""
    size = geometry(window)
    xdotool("mousemove", "--window", str(window), "--sync", str(size["width"] - 50), str(size["height"] - 30))
    xdotool("click", "1")


def test_a_foreign_frame_downloads_only_from_the_users_click_and_cancel_leaves_nothing():
    with WindowManager(), Session() as s:
        # Without a gesture, navigating itself or through a link with a download attribute.
        for how in ("navigate", "attr"):
            frame_with_download(s, f"auto-{how}", auto=1, how=how)
            s.fx.wait_for(kind="frame-download", frameId=f"auto-{how}", timeout=20)
        wait_until(lambda: s.shell.stderr().count(REFUSED) >= 2, "both downloads refused", timeout=20)
        holds_for(2.0, lambda: download_window() is None and staged_bytes() == 0, "a refused download ran")
        s.run("remove-frames")

        # A real click in the frame: the user asked for it, so it runs and is shown.
        refused = s.shell.stderr().count(REFUSED)
        frame_with_download(s, "clicked")
        click(s, "clicked")
        window = wait_until(download_window, "the download window", timeout=30)
        wait_until(lambda: staged_bytes() > 100_000, "the download to arrive", timeout=30)
        screenshot("download-window")
        assert s.shell.stderr().count(REFUSED) == refused, "the clicked download was refused"

        press_cancel(window)
        wait_until(lambda: download_window() is None, "the download window to close", timeout=20)
        wait_until(lambda: not staged_files(), "the partial file removed", timeout=20)
        holds_for(1.0, lambda: not boxes("Tarnwick"), "a cancelled download needs no notice")
        assert notices(s.shell) == [], notices(s.shell)
        s.still_on_home()


def test_closing_the_download_window_cancels_the_download():
    with WindowManager(), Session() as s:
        s.run("navigate", how="link", url=ENDLESS, target="_self")
        window = wait_until(download_window, "the download window", timeout=30)
        wait_until(lambda: staged_bytes() > 0, "the download to arrive", timeout=30)
        # The window manager's close (Alt+F4 under openbox) is an answer: the same as Cancel.
        close_by_window_manager(window)
        wait_until(lambda: download_window() is None, "the download window to close", timeout=20)
        wait_until(lambda: not staged_files(), "the partial file removed", timeout=20)
        holds_for(1.0, lambda: not boxes("Tarnwick"), "a cancelled download needs no notice")
        assert notices(s.shell) == [], notices(s.shell)
        # The slot is free: the next download runs.
        s.run("navigate", how="link", url=ENDLESS, target="_self")
        wait_until(download_window, "the next download's window", timeout=30)
        s.still_on_home()


def test_reload_and_quit_while_downloading_offer_to_cancel_then_ask_the_page():
    with WindowManager(), Session() as s:
        s.run("auto-answer", mode="settled")
        load_id = s.load_id
        for action, key in (("reload", "ctrl+r"), ("quit", "ctrl+q")):
            s.fx.run("navigate", how="link", url=ENDLESS, target="_self", load=load_id)
            wait_until(download_window, "the download window", timeout=30)
            wait_until(lambda: staged_bytes() > 0, "the download to arrive", timeout=30)
            since = s.fx.mark()

            if action == "reload":
                # Keep Downloading, the safe default: nothing changes.
                press(s.window, key)
                box = wait_until(lambda: boxes(RUNNING_TITLE), "the running-download box", timeout=20)
                screenshot("running-download-box")
                press(box[0], "Escape")
                wait_until(lambda: not boxes(RUNNING_TITLE), "the box to close")
                holds_for(1.0, lambda: download_window() is not None, "keep downloading ended the download")
                assert not s.fx.records(since, kind="challenge"), "the page is not asked while the download runs"

            press(s.window, key)
            box = wait_until(lambda: boxes(RUNNING_TITLE), f"the running-download box for {action}", timeout=20)
            accept(box[0])
            # Cancelled, then the page is asked first, and its settled answer lets the action go on.
            challenge = s.fx.wait_for(since=since, kind="challenge", loadId=load_id, timeout=20)
            assert challenge["detail"]["action"] == action, challenge
            wait_until(lambda: download_window() is None, "the download window to close", timeout=20)
            assert not staged_files(), staged_files()
            if action == "reload":
                load_id = s.fx.wait_for(lambda r: r["loadId"] != load_id, since=since, kind="load", role="app",
                                        isTop=True, timeout=30)["loadId"]
                s.fx.wait_for(kind="reply", loadId=load_id)
                s.fx.run("auto-answer", mode="settled", load=load_id)
        status = s.shell.wait_exit(timeout=20)
        assert status == 0, (status, s.shell.stderr())
        assert notices(s.shell) == [], notices(s.shell)


def test_a_start_removes_what_an_earlier_run_left_half_downloaded():
    folder = cache() / config_folder().name / "download-temp"
    folder.mkdir(parents=True, exist_ok=True)
    left = ["0b8f7c3e-1d2a-4c5b-9e6f-7a8b9c0d1e2f.download",
            "1b8f7c3e-1d2a-4c5b-9e6f-7a8b9c0d1e2f.download.wkdownload"]
    for name in left:
        (folder / name).write_bytes(b"x" * 100_000)
    (folder / "keep.txt").write_text("not ours")
    with Session():
        wait_until(lambda: not any((folder / name).exists() for name in left), "the left-overs removed", timeout=30)
        assert (folder / "keep.txt").read_text() == "not ours"


if __name__ == "__main__":
    main([test_a_foreign_frame_downloads_only_from_the_users_click_and_cancel_leaves_nothing,
          test_closing_the_download_window_cancels_the_download,
          test_reload_and_quit_while_downloading_offer_to_cancel_then_ask_the_page,
          test_a_start_removes_what_an_earlier_run_left_half_downloaded])
