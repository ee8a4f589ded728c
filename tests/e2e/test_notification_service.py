"""Call notifications against a notification service that misbehaves the way real ones do: one
that hangs (dunst stopped with SIGSTOP) must not hold up the page's calls, one that starts after
the shell must still be used, and one that restarts must not lose another application's
notification to a number the shell kept from before. The action list dunst offers names the open
action once."""

import os
import subprocess
import time

from harness import (fresh_folder, holds_for, main, run_tool, screenshot, stop_process, turn_call_notifications_on,
                     urgent, wait_until)
from navigation_support import Session, call, end_call
from real_desktop import NotificationDaemon, OtherWindow

# A page call is answered in milliseconds; the service's own wait for a hung peer is 25 s.
PROMPT = 2.0



def timed(step):
    began = time.monotonic()
    step()
    return time.monotonic() - began


class PrivateBus:
    """A session bus of the test's own that starts no service on demand: a desktop whose
    notification daemon is not running yet, and which nothing will start for the shell."""

    def __enter__(self):
        folder = fresh_folder("bus")
        config = folder / "bus.conf"
        config.write_text("<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                          "<policy context='default'><allow send_destination='*' eavesdrop='true'/>"
                          "<allow eavesdrop='true'/><allow own='*'/></policy></busconfig>")
        self.proc = subprocess.Popen(["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address=1"],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True)
        address = self.proc.stdout.readline().strip()
        assert address, "the private bus gave no address"
        self.previous = os.environ.get("DBUS_SESSION_BUS_ADDRESS")
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        return self

    def __exit__(self, *exc):
        if self.previous is not None:
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.previous
        stop_process(self.proc)
        return False


def other_application_notifies(body):
    """Another program's notification, as notify-send would post it; returns its number."""
    found = run_tool(["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications", "--object-path",
                  "/org/freedesktop/Notifications", "--method", "org.freedesktop.Notifications.Notify", "Other", "0",
                  "", "Other application", body, "[]", "{}", "0"])
    assert found.returncode == 0, found.stderr
    return int(found.stdout.strip().strip("(),").split()[-1])


def test_a_hung_service_holds_up_no_page_call():
    turn_call_notifications_on()
    with NotificationDaemon() as d, Session() as s, OtherWindow() as other:
        other.take_focus()
        assert not urgent(s.window)
        d.pause()
        try:
            token = None

            def ring():
                nonlocal token
                token = call(s)

            # The call is posted to the stopped service; the page's calls go on being answered.
            durations = [timed(ring)]
            durations += [timed(lambda: call(s, token)) for _ in range(3)]
            wait_until(lambda: urgent(s.window), "the urgency hint while the service hangs")
            durations.append(timed(lambda: end_call(s)))
            assert max(durations) < PROMPT, f"page calls waited for the service: {durations}"
            wait_until(lambda: not urgent(s.window), "the urgency hint to clear")
        finally:
            d.resume()

        # The service wakes up, shows what it was sent and gives its number: the call has ended,
        # so the shell closes it at once instead of leaving it for its expiry.
        wait_until(lambda: d.history() == 1 and d.displayed() == 0, "the late notification to be closed",
                   timeout=20)
        assert s.shell.alive()


def test_a_service_that_starts_after_the_shell():
    turn_call_notifications_on()
    with PrivateBus(), Session() as s, OtherWindow() as other:
        other.take_focus()
        with NotificationDaemon() as late:
            call(s)
            wait_until(lambda: late.displayed() == 1, "the call's notification from the late service")
            screenshot("late-service-notification")
            # The open action is listed once; a click on the notification itself has its own
            # entry, with no label of its own.
            entries = late.context_menu()
            assert sum("Open Tarnwick" in entry for entry in entries) == 1, entries
            assert len(entries) == 2 and any(entry.endswith(",default]") for entry in entries), entries
            end_call(s)
            wait_until(lambda: late.displayed() == 0, "the notification to close with the call")


def test_a_service_restarted_during_a_call():
    # On the test's usual bus, which would start dunst on demand: to the shell the service never
    # stops being available, so only the numbers tell the old service from the new one.
    turn_call_notifications_on()
    with Session() as s, OtherWindow() as other:
        other.take_focus()
        with NotificationDaemon() as before:
            token = call(s)
            wait_until(lambda: before.displayed() == 1, "the call's notification")
            # The number after the call's own.
            after_ours = other_application_notifies("before the restart")

        # The successor gives the call's number to another program's notification; the call's
        # end must leave it alone.
        with NotificationDaemon() as successor:
            numbers = [other_application_notifies("first"), other_application_notifies("second")]
            assert numbers == [after_ours - 1, after_ours], numbers
            wait_until(lambda: successor.displayed() == 2, "the other program's notifications")
            call(s, token)
            end_call(s)
            wait_until(lambda: not urgent(s.window), "the call to end")
            # The shell's close of the old number would reach the service within this time.
            holds_for(1.0, lambda: successor.displayed() == 2, "the other program's notification was closed")

            # A new call on the successor is notified and closed again as usual.
            call(s)
            wait_until(lambda: successor.displayed() == 3, "the new call's notification")
            end_call(s)
            wait_until(lambda: successor.displayed() == 2, "the new call's notification to close")


if __name__ == "__main__":
    main([test_a_hung_service_holds_up_no_page_call, test_a_service_that_starts_after_the_shell,
          test_a_service_restarted_during_a_call])
