"""A start-up that cannot make its folders says why in a box before it ends with status 101: a
start from the desktop's menu has no terminal to read standard error in. Real binary under
openbox, real small file systems in place of the data and cache folders."""

from harness import Tarnwick, fresh_folder, main, screenshot, wait_until, windows
from mounts import small_file_system
from navigation_support import press
from real_desktop import WindowManager


def the_box_says_why_and_the_answer_ends_the_start(env, reason_start):
    with WindowManager(), Tarnwick(env=env) as shell:
        box = wait_until(lambda: (windows("Tarnwick", kind="DIALOG") or [None])[0], "the start-failure box")
        shot = screenshot("start-failure-box")
        assert shot.stat().st_size > 0
        # The reason reaches standard error as before, and the box stays until it is answered.
        stderr = shell.stderr()
        assert f"Failed to setup app: {reason_start}" in stderr, stderr
        assert shell.alive(), stderr
        assert not windows("Tarnwick", kind="NORMAL"), "a main window came up behind the box"
        press(box, "Return")
        assert shell.wait_exit(timeout=15) == 101, shell.stderr()


def test_a_full_disk_at_first_start_is_shown_in_a_box():
    data_home = fresh_folder("data")
    # Not one more file fits: the website data folder cannot be made.
    with small_file_system(data_home, inodes=1):
        the_box_says_why_and_the_answer_ends_the_start(
            {"XDG_DATA_HOME": str(data_home)},
            f"The folder for website data could not be created ({data_home}/")


def test_a_read_only_cache_folder_is_shown_in_a_box():
    cache_home = fresh_folder("cache")
    with small_file_system(cache_home, read_only=True):
        the_box_says_why_and_the_answer_ends_the_start(
            {"XDG_CACHE_HOME": str(cache_home)},
            f"The folder for website data could not be created ({cache_home}/")


if __name__ == "__main__":
    main([test_a_full_disk_at_first_start_is_shown_in_a_box, test_a_read_only_cache_folder_is_shown_in_a_box])
