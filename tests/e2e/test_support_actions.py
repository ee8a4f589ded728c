"""The support window's buttons and the manual update check, as a person meets them in the real
shell: the Help menu's "Check for Updates…" and the support page's own button answer with an
update notice that says what the feed said (nothing newer, a failed check, or a release whose
download lies outside the compiled trust, which is never fetched); "Retry safely" asks the page
before it reloads; "Open Tarnwick in browser" opens the application's site; "Show diagnostics"
shows the sanitised text; the notification buttons follow what the desktop's notification
service says, also when it changes its mind; and the hosted page cannot press any of them.

The page is read as a person would copy it: Ctrl+A, Ctrl+C in the support window."""

import json
import os
import subprocess
import sys

# The automatic check must not answer in place of the user's own.
os.environ["TARNWICK_UPDATE_FIRST_CHECK_SECONDS"] = "3600"

from fixture_client import APP_PORT  # noqa: E402
from harness import (SYSTEM_PYTHON, activate_menu_item, clipboard, close_window, fresh_folder, main,  # noqa: E402
                     wait_for_window, wait_until, windows)
from navigation_support import Session, boxes, install_stub_browser, opened_urls, press  # noqa: E402
from update_feed import FEED_PATH, Feed, update_host  # noqa: E402

SUPPORT_TITLE = "Tarnwick \u2014 Support"
UPDATES_TITLE = "Tarnwick Updates"
REFUSAL_TITLE = "Notifications are off"
# The page's buttons in their tab order.
BUTTONS = ["retry", "open_browser", "diagnostics", "copy_diagnostics", "quit", "enable_incoming_notifications",
           "disable_incoming_notifications", "incoming_notification_status", "check_updates", "download_update",
           "install_update"]
LAST_BUTTON = "Install and restart safely\n"
WORKING = "Working\u2026"

NO_NEWER = "No newer desktop version was found."
CHECK_FAILED = ("Desktop updates could not be checked, or the candidate was outside compiled trust. Your current "
                "installation remains available. Try again later.")
BACKING_OFF = ("An update operation is already pending, or a failed check is backing off. Open Support for the "
               "existing candidate, or try checking again later.")
NOTIFICATIONS_ON = "Call notifications are on. Clicking one brings Tarnwick to the front; it does not answer the call."
NOTIFICATIONS_OFF = "Call notifications are off. Turn them on to be alerted when a call comes in."
NOT_SHOWN = ("The desktop's notification service is not showing notifications from Tarnwick. Make sure one is "
             "running and that notifications are allowed in your desktop's notification settings.")
WAITING_FOR_SERVICE = "Waiting for the desktop's notification service to answer."
NOT_ALLOWED = "Command support_action is not allowed in this window"


def keys(*names):
    subprocess.run(["xdotool", "key", "--delay", "100", *names], check=True, timeout=20)


def update_notices(shell):
    prefix = "tarnwick: update notice: "
    return [line[len(prefix):] for line in shell.stderr().splitlines() if line.startswith(prefix)]


def answer_update_notice(shell, count, text):
    """Waits for the update notice number count, checks it says text and presses its OK."""
    box = wait_until(lambda: boxes(UPDATES_TITLE), f"the update notice {text!r}")
    wait_until(lambda: len(update_notices(shell)) >= count, "the notice's text in the log")
    assert update_notices(shell)[count - 1] == text, update_notices(shell)
    press(box[0], "Return")
    wait_until(lambda: not boxes(UPDATES_TITLE), "the update notice to close")


class Support:
    """The support window, opened from the Help menu. Each press opens a fresh one, so the keyboard
    starts from the page's first button as it does for a person who has just opened it."""

    def __init__(self):
        self.window = None

    def open(self):
        if self.window is not None and windows(SUPPORT_TITLE):
            close_window(self.window)
            wait_until(lambda: not windows(SUPPORT_TITLE), "the support window to close")
        activate_menu_item("support")
        self.window = wait_for_window(SUPPORT_TITLE)
        # Emptied first, so that only this window's page can say it is ready.
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input="", text=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True, timeout=20)
        wait_until(lambda: "Connection and support" in self.text(), "the support page to show")

    def text(self):
        subprocess.run(["xdotool", "windowfocus", "--sync", str(self.window)], check=False, timeout=20)
        keys("ctrl+a", "ctrl+c")
        return clipboard()

    def status(self):
        """The page's status line: the first line after the last button."""
        _, _, rest = self.text().partition(LAST_BUTTON)
        return rest.split("\n", 1)[0]

    def press(self, action):
        """Presses the button of the action in a freshly opened window."""
        self.open()
        keys(*(["Tab"] * (BUTTONS.index(action) + 1)), "Return")

    def answer(self):
        """The status line the last press left, once it is there (a box the action opened must
        have been answered first: while it is up the page takes no keys)."""
        return wait_until(lambda: (lambda line: line if line and line != WORKING else None)(self.status()),
                          "the page's answer")

    def expect_answer(self, text):
        answer = self.answer()
        assert answer == text, answer

    def expect(self, action, text):
        self.press(action)
        self.expect_answer(text)

    def expect_notifications(self, text):
        """Checks the notification status, once the service has answered a question the last
        enable asked (until then the status says it waits)."""
        def answered():
            self.press("incoming_notification_status")
            answer = self.answer()
            return None if answer == WAITING_FOR_SERVICE else answer

        answer = wait_until(answered, "the notification service's answer")
        assert answer == text, answer


def release_feed(document):
    """A feed at the build's update host that answers with the release document."""
    folder = fresh_folder("feed")
    (folder / "latest.json").write_text(json.dumps(document))
    feed = Feed(int(update_host().rpartition(":")[2]), folder, "latest.json")
    feed.ready.set()
    return feed


def test_help_check_for_updates_says_what_the_feed_answered():
    with Session() as s:
        # Nothing listens at the update host: the check fails, and one right after it waits.
        activate_menu_item("updates")
        answer_update_notice(s.shell, 1, CHECK_FAILED)
        activate_menu_item("updates")
        answer_update_notice(s.shell, 2, BACKING_OFF)
        assert s.shell.alive()

    # A feed that offers nothing newer than this build.
    with release_feed({"version": "0.0.1", "url": f"https://{update_host()}/old.tar.gz", "signature": "x"}) as feed, \
            Session() as s:
        activate_menu_item("updates")
        answer_update_notice(s.shell, 1, NO_NEWER)
        assert feed.requests == [FEED_PATH], feed.requests


def test_a_feed_pointing_the_download_elsewhere_is_refused_and_nothing_is_fetched():
    # A newer release whose archive lies on a host the compiled trust does not name.
    document = {"version": "99.0.0", "url": "https://downloads.example.net/tarnwick.tar.gz", "signature": "x"}
    with release_feed(document) as feed, Session() as s:
        support = Support()
        support.press("check_updates")
        answer_update_notice(s.shell, 1, CHECK_FAILED)
        support.expect_answer("Desktop update check requested.")
        # Nothing to download: the refused release is not a candidate.
        support.press("download_update")
        answer_update_notice(s.shell, 2, "There is no current update ready to download. Check for desktop updates "
                                         "first.")
        support.expect_answer("Desktop update download requested.")
        assert feed.requests == [FEED_PATH], feed.requests


def test_retry_asks_the_page_and_reloads_once_it_agrees():
    with Session() as s:
        s.run("auto-answer", mode="settled")
        support = Support()
        support.expect("retry", "A safe retry was requested. Existing work requires a fresh activity confirmation.")
        s.fx.wait_for(kind="challenge", loadId=s.load_id)
        s.fx.wait_for(kind="load", role="app", isTop=True, predicate=lambda r: r["loadId"] != s.load_id, timeout=60)
        assert s.shell.alive()


def test_open_in_browser_opens_the_application_site():
    opened = install_stub_browser()
    with Session() as s:
        support = Support()
        support.expect("open_browser",
                       "The canonical site was opened in your browser. It uses a separate login session.")
        wait_until(lambda: opened_urls(opened), "the browser to be asked")
        assert opened_urls(opened) == [f"https://localhost:{APP_PORT}"], opened_urls(opened)
        assert s.shell.alive()


def test_show_diagnostics_shows_the_sanitised_text():
    with Session() as s:
        token = "c0ffee00-1111-4222-8333-444455556666"
        reply = s.fx.call_result(s.run("state", busyReasons=["call"], callToken=token))
        assert reply["outcome"] == "resolved", reply
        support = Support()
        support.expect("diagnostics", "Diagnostics shown. Select and copy only what you choose to share.")
        shown = support.text()
        assert "\nTarnwick\nPurpose: " in shown and "Support correlation: " in shown, shown
        assert "Activity: busy" in shown and "Incoming notifications: opt-in=false" in shown, shown
        document = s.fx.records(kind="handle", loadId=s.load_id)[0]["documentSessionId"]
        for secret in (token, document, f"localhost:{APP_PORT}"):
            assert secret not in shown, (secret, shown)


def notification_service(capabilities):
    """A notification service on the session bus whose capabilities the test changes (see
    serve_notifications below); returns its process."""
    proc = subprocess.Popen([SYSTEM_PYTHON, __file__, "--notification-service", ",".join(capabilities)],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert proc.stdout.readline().strip() == "ready"
    return proc


def set_capabilities(service, capabilities):
    service.stdin.write(",".join(capabilities) + "\n")
    service.stdin.flush()
    assert service.stdout.readline().strip() == "ok"


def test_notification_buttons_follow_the_desktops_service():
    pending = "Checking that the desktop's notification service can show call notifications."
    service = notification_service(["body"])
    try:
        with Session() as s:
            support = Support()
            # A service that cannot show the notification's button: the shell explains.
            support.press("enable_incoming_notifications")
            box = wait_until(lambda: boxes(REFUSAL_TITLE), "the refusal box")
            press(box[0], "Escape")
            wait_until(lambda: not boxes(REFUSAL_TITLE), "the refusal box to close")
            support.expect_answer(pending)
            support.expect_notifications(NOT_SHOWN)

            # Each status asks the service again.
            set_capabilities(service, ["actions", "body"])
            support.expect_notifications(NOTIFICATIONS_ON)
            set_capabilities(service, ["body"])
            support.expect_notifications(NOT_SHOWN)

            support.expect("disable_incoming_notifications",
                           "Call notifications are off. Tarnwick's window is still marked as needing attention for "
                           "incoming calls.")
            support.expect_notifications(NOTIFICATIONS_OFF)
            set_capabilities(service, ["actions", "body"])
            support.expect("enable_incoming_notifications", pending)
            support.expect_notifications(NOTIFICATIONS_ON)
            assert s.shell.alive()
    finally:
        service.stdin.close()
        service.wait(timeout=10)


def test_the_hosted_page_cannot_press_the_support_buttons():
    opened = install_stub_browser()
    with Session() as s:
        for action in ("open_browser", "copy_diagnostics", "quit", "check_updates", "retry"):
            reply = s.fx.call_result(s.run("invoke", cmd="support_action", payload={"action": action}))
            assert reply["outcome"] == "rejected" and reply["error"] == NOT_ALLOWED, reply
        # Nor can it open the built-in page in a window of its own.
        ack = s.run("window-open", url="tarnwick://localhost/index.html")
        assert ack["ok"] and ack["result"]["returnedWindow"] is False, ack
        assert not windows(SUPPORT_TITLE)
        assert not opened_urls(opened) and not boxes(UPDATES_TITLE) and not update_notices(s.shell)
        assert "Support correlation" not in clipboard()
        s.still_on_home()


NOTIFICATIONS_XML = """<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>"""


def serve_notifications(capabilities):
    """Owns org.freedesktop.Notifications with the given capabilities; each line on standard input
    replaces them (answered "ok"); the end of input ends it. Runs under the system's python3."""
    from gi.repository import Gio, GLib

    caps = [cap for cap in capabilities.split(",") if cap]
    loop = GLib.MainLoop()

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (caps,)))
        elif method == "Notify":
            invocation.return_value(GLib.Variant("(u)", (1,)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("fake", "tarnwick-tests", "1", "1.2")))
        else:
            invocation.return_value(None)

    def on_bus(connection, name):
        node = Gio.DBusNodeInfo.new_for_xml(NOTIFICATIONS_XML)
        connection.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call, None, None)

    def on_name(connection, name):
        print("ready", flush=True)

    def on_line(channel, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        caps[:] = [cap for cap in line.strip().split(",") if cap]
        print("ok", flush=True)
        return True

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE, on_bus,
                     on_name, lambda *args: loop.quit())
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP,
                      on_line)
    loop.run()


if __name__ == "__main__":
    if sys.argv[1:2] == ["--notification-service"]:
        serve_notifications(sys.argv[2])
        sys.exit(0)
    main([
        test_help_check_for_updates_says_what_the_feed_answered,
        test_a_feed_pointing_the_download_elsewhere_is_refused_and_nothing_is_fetched,
        test_retry_asks_the_page_and_reloads_once_it_agrees,
        test_open_in_browser_opens_the_application_site,
        test_show_diagnostics_shows_the_sanitised_text,
        test_notification_buttons_follow_the_desktops_service,
        test_the_hosted_page_cannot_press_the_support_buttons,
    ])
