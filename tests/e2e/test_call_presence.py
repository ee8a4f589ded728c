"""An incoming call reported by the page, seen from the desktop: the urgency hint on the main
window (WM_HINTS), a notification in a real notification daemon (dunst, started by the test on
this test's display and session bus), its action bringing the main window forward, and every
effect gone when the call ends or the web process dies. The shell's held activity token shows in
its log."""

import os
import pathlib
import signal
import subprocess
import time

from harness import focused_window, fresh_folder, group_members, main, screenshot, wait_until
from navigation_support import Session

CALL_TEXT = "Incoming call. Open Tarnwick to respond."
ACTIVITY_BEGUN = "process activity begun: Tarnwick communications call"
ACTIVITY_ENDED = "process activity ended"


def _run(args, timeout=20):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=timeout,
                          check=False)


def application_id():
    """The compiled identifier, from the build's cache (the key file lives under it)."""
    values = {"TARNWICK_IDENTIFIER_BASE": "io.tarnwick.desktop", "TARNWICK_CHANNEL": "pilot"}
    cache = pathlib.Path(os.environ.get("TARNWICK_BUILD_DIR", "build/dev")) / "CMakeCache.txt"
    for line in cache.read_text().splitlines():
        key, _, value = line.partition("=")
        name = key.split(":")[0]
        if name in values:
            values[name] = value
    return f"{values['TARNWICK_IDENTIFIER_BASE']}.{values['TARNWICK_CHANNEL']}"


def turn_call_notifications_on():
    """What the shell stores when the user turns call notifications on, written before it starts."""
    folder = pathlib.Path(os.environ["XDG_CONFIG_HOME"]) / application_id()
    folder.mkdir(mode=0o700, parents=True, exist_ok=True)
    (folder / "user-defaults.ini").write_text("[Tarnwick]\nTarnwickCommsIncomingNotifications=true\n")


class Desktop:
    """dunst with a rule that logs every notification, a watch on what reaches it over D-Bus, and
    a small window of another program to hold the input focus."""

    def __enter__(self):
        folder = fresh_folder("dunst")
        self.shown_log = folder / "shown.log"
        script = folder / "log.sh"
        script.write_text(f"#!/bin/sh\nenv | grep '^DUNST_' | sort >> '{self.shown_log}'\necho --- >> '{self.shown_log}'\n")
        script.chmod(0o755)
        config = folder / "dunstrc"
        config.write_text(f'[global]\n    idle_threshold = 0\n[log]\n    summary = "*"\n    script = {script}\n')
        self.calls_log = folder / "bus.log"
        self.procs = []
        with open(folder / "dunst.stderr", "wb") as err:
            self.procs.append(subprocess.Popen(["dunst", "-config", str(config)], stdin=subprocess.DEVNULL,
                                               stdout=subprocess.DEVNULL, stderr=err))
        # Asked without starting anyone: a question to the service's name before dunst owns it
        # would have the bus start a second dunst with its default settings.
        wait_until(lambda: service_owner() == self.procs[0].pid, "dunst owning the notification service", timeout=20)
        with open(self.calls_log, "wb") as out:
            self.procs.append(subprocess.Popen(
                ["dbus-monitor", "--session", "interface='org.freedesktop.Notifications',member='Notify'"],
                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL))
        self.procs.append(subprocess.Popen(["xlogo", "-geometry", "120x120+1700+1000"], stdin=subprocess.DEVNULL,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.other = wait_until(lambda: first(_run(["xdotool", "search", "--onlyvisible", "--class", "xlogo"])),
                                "the other program's window")
        return self

    def __exit__(self, *exc):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait(timeout=10)
        return False

    def focus_elsewhere(self, window):
        _run(["xdotool", "windowfocus", "--sync", str(self.other)])
        wait_until(lambda: focused_window() == self.other, "the input focus on the other program's window")
        assert not urgent(window), "the hint outlived the focus"

    def displayed(self):
        found = _run(["dunstctl", "count", "displayed"]).stdout.strip()
        return int(found) if found.isdigit() else -1

    def history(self):
        found = _run(["dunstctl", "count", "history"]).stdout.strip()
        return int(found) if found.isdigit() else -1

    def shown(self):
        """Each notification dunst showed, as the DUNST_* values its rule was given."""
        try:
            text = self.shown_log.read_text()
        except OSError:
            return []
        shown = []
        for block in text.split("---\n"):
            values = dict(line.split("=", 1) for line in block.splitlines() if "=" in line)
            if values:
                shown.append(values)
        return shown

    def posted_actions(self):
        try:
            return self.calls_log.read_text()
        except OSError:
            return ""


def service_owner():
    """The pid of the process owning the notification service's bus name, or None."""
    found = _run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                  "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:org.freedesktop.Notifications"])
    words = found.stdout.split()
    return int(words[-1]) if found.returncode == 0 and words and words[-1].isdigit() else None


def first(found):
    lines = found.stdout.split()
    return int(lines[0]) if found.returncode == 0 and lines and lines[0].isdigit() else None


def urgent(window):
    hints = _run(["xprop", "-id", str(window), "WM_HINTS"]).stdout
    return "urgency hint bit is set" in hints


def web_processes(shell_pid):
    """The WebKit web content processes the shell started (in the shell's own process group)."""
    def comm(pid):
        try:
            return (pathlib.Path("/proc") / str(pid) / "comm").read_text().strip()
        except OSError:
            return ""
    return [pid for pid in group_members(shell_pid) if comm(pid).startswith("WebKitWebProces")]


def call(s, token="auto"):
    ack = s.run("state", busyReasons=["call"], ready=True, callToken=token)
    reply = s.fx.call_result(ack)
    assert reply["kind"] == "reply" and reply["outcome"] == "resolved", reply
    return ack["result"]["callToken"]


def end_call(s):
    ack = s.run("state", busyReasons=[], callToken=None)
    reply = s.fx.call_result(ack)
    assert reply["kind"] == "reply" and reply["outcome"] == "resolved", reply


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
        assert _run(["dunstctl", "action", "0"]).returncode == 0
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
        time.sleep(0.5)
        assert len(d.shown()) == 3, d.shown()


if __name__ == "__main__":
    main([test_call_alerts_the_desktop_and_every_effect_ends_with_it])
