"""An incoming call reported by the page, seen from the desktop: the urgency hint on the main
window (WM_HINTS), a notification in a real notification daemon (dunst, started by the test on
this test's display and session bus), its action bringing the main window forward, and every
effect gone when the call ends or the web process dies. The shell's held activity token shows in
its log."""

import os
import pathlib
import signal
import subprocess

from harness import (focused_window, fresh_folder, group_members, holds_for, main, run_tool, screenshot,
                     turn_call_notifications_on, urgent, wait_until)
from navigation_support import Session, call, end_call
from real_desktop import NotificationDaemon, OtherWindow

CALL_TEXT = "Incoming call. Open Tarnwick to respond."
ACTIVITY_BEGUN = "process activity begun: Tarnwick communications call"
ACTIVITY_ENDED = "process activity ended"



class Desktop(NotificationDaemon):
    """dunst, a watch on what reaches it over D-Bus, and a window of another program to hold the
    input focus."""

    def __enter__(self):
        self.other_program = OtherWindow()
        super().__enter__()
        try:
            self.calls_log = fresh_folder("bus") / "bus.log"
            with open(self.calls_log, "wb") as out:
                self.procs.append(subprocess.Popen(
                    ["dbus-monitor", "--session", "interface='org.freedesktop.Notifications',member='Notify'"],
                    stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL))
            self.other = self.other_program.__enter__().window
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        self.other_program.__exit__(*exc)
        return super().__exit__(*exc)

    def focus_elsewhere(self, window):
        self.other_program.take_focus()
        assert not urgent(window), "the hint outlived the focus"

    def posted_actions(self):
        try:
            return self.calls_log.read_text()
        except OSError:
            return ""


def web_processes(shell_pid):
    """The WebKit web content processes the shell started (in the shell's own process group)."""
    def comm(pid):
        try:
            return (pathlib.Path("/proc") / str(pid) / "comm").read_text().strip()
        except OSError:
            return ""
    return [pid for pid in group_members(shell_pid) if comm(pid).startswith("WebKitWebProces")]


def wait_for_call_effects(s, d, notifications_shown):
    wait_until(lambda: urgent(s.window), "the urgency hint on the main window")
    wait_until(lambda: len(d.shown()) == notifications_shown and d.displayed() == 1,
               f"notification {notifications_shown} on screen")
    wait_until(lambda: s.shell.stderr().count(ACTIVITY_BEGUN) >= 1, "the held activity token")


def test_call_alerts_the_desktop_and_every_effect_ends_with_it():
    turn_call_notifications_on()
    with Desktop() as d, Session() as s:
        d.focus_elsewhere(s.window)

        # A call while the user works in another program: hint, notification, activity.
        call(s)
        wait_for_call_effects(s, d, 1)
        shown = d.shown()[0]
        assert shown["DUNST_APP_NAME"] == "Tarnwick", shown
        assert shown["DUNST_SUMMARY"] == "Tarnwick", shown
        assert shown["DUNST_BODY"] == CALL_TEXT, shown
        assert shown["DUNST_CATEGORY"] == "tarnwick-comms-incoming", shown
        posted = d.posted_actions()
        assert '"tarnwick-open-comms"' in posted and '"Open Tarnwick"' in posted, posted
        assert focused_window() == d.other, "the call took the focus"
        screenshot("incoming-call")

        # The call ends: hint cleared, notification closed (into dunst's history), token given back.
        end_call(s)
        wait_until(lambda: not urgent(s.window), "the urgency hint to clear")
        wait_until(lambda: d.displayed() == 0 and d.history() == 1, "the notification to close")
        wait_until(lambda: ACTIVITY_ENDED in s.shell.stderr(), "the activity token to end")

        # The next call's notification action brings the main window forward.
        call(s)
        wait_for_call_effects(s, d, 2)
        assert run_tool(["dunstctl", "action", "0"]).returncode == 0
        wait_until(lambda: focused_window() == s.window, "the main window to take the focus")
        wait_until(lambda: not urgent(s.window), "the urgency hint to clear on focus")

        # A third call, then the web content process dies: every effect ends with it.
        d.focus_elsewhere(s.window)
        call(s)
        wait_until(lambda: urgent(s.window), "the urgency hint for the third call")
        wait_until(lambda: len(d.shown()) == 3 and d.displayed() == 1, "the third call's notification alone")
        ended_before = s.shell.stderr().count(ACTIVITY_ENDED)
        wait_until(lambda: s.shell.stderr().count(ACTIVITY_BEGUN) > ended_before, "the activity token held again")
        victims = web_processes(s.shell.pid)
        assert victims, "no web content process found"
        for pid in victims:
            os.kill(pid, signal.SIGKILL)
        wait_until(lambda: not urgent(s.window), "the urgency hint to clear after the process loss")
        wait_until(lambda: d.displayed() == 0, "the notification to close after the process loss")
        wait_until(lambda: s.shell.stderr().count(ACTIVITY_ENDED) > ended_before,
                   "the activity token to end after the process loss")
        assert s.shell.alive(), "the shell died with its web process"
        holds_for(0.5, lambda: len(d.shown()) == 3, "a notification came after the process loss")


if __name__ == "__main__":
    main([test_call_alerts_the_desktop_and_every_effect_ends_with_it])
