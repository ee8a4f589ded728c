"""A setting the user switches either sticks or the user is told: on a full disk or a read-only
configuration folder the tray's switches still switch for this run, and a notice says that the
choice will not be there after a restart. Real binary under openbox, its tray menu clicked, a
real small file system in place of the configuration folder."""

from harness import TrayHost, config_folder, main, wait_until
from mounts import small_file_system
from navigation_support import Session, boxes, notices, press
from real_desktop import NotificationDaemon, WindowManager

KEEP_RUNNING = "Keep Running When Window Closes"
CALL_NOTIFICATIONS = "Incoming Call Notifications"
KEEP_RUNNING_NOT_SAVED = ("Keep Running When Window Closes could not be saved, so it applies only until Tarnwick "
                          "quits. Check that the disk has free space and that your settings folder can be written, "
                          "then switch it again.")
CALLS_NOT_SAVED = ("Incoming Call Notifications could not be saved, so the choice applies only until Tarnwick "
                   "quits. Check that the disk has free space and that your settings folder can be written, then "
                   "switch it again.")


def checks(tray):
    return {entry["label"]: entry["checked"] for entry in tray.menu() if entry["toggle"] == "checkmark"}


def dismiss_notice(shell, text):
    """Waits for the notice saying text, then answers it."""
    wait_until(lambda: text in notices(shell) and boxes("Tarnwick"), f"the notice {text!r}")
    box = boxes("Tarnwick")[0]
    press(box, "Return")
    wait_until(lambda: not boxes("Tarnwick"), "the notice to close")


def switches_are_kept_for_the_run_and_said_not_saved(**file_system):
    with small_file_system(config_folder(), **file_system), WindowManager(), NotificationDaemon(), \
            TrayHost() as tray, Session() as s:
        tray.wait_for_item()
        tray.click(KEEP_RUNNING)
        dismiss_notice(s.shell, KEEP_RUNNING_NOT_SAVED)
        wait_until(lambda: checks(tray)[KEEP_RUNNING] is False, "the switch to hold for this run")

        tray.click(CALL_NOTIFICATIONS)
        dismiss_notice(s.shell, CALLS_NOT_SAVED)
        wait_until(lambda: checks(tray)[CALL_NOTIFICATIONS] is True, "the call switch to hold for this run")
        assert s.shell.alive(), s.shell.stderr()


def test_a_full_disk_keeps_the_switches_for_the_run_and_says_so():
    switches_are_kept_for_the_run_and_said_not_saved(size="64k", full=True)


def test_a_read_only_settings_folder_keeps_the_switches_for_the_run_and_says_so():
    switches_are_kept_for_the_run_and_said_not_saved(read_only=True)


if __name__ == "__main__":
    main([test_a_full_disk_keeps_the_switches_for_the_run_and_says_so,
          test_a_read_only_settings_folder_keeps_the_switches_for_the_run_and_says_so])
