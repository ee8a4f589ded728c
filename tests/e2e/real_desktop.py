"""The services of a real desktop, for the end-to-end tests that need what users have: a window
manager (openbox), a StatusNotifier tray host (status-notifier-watcher and
gtk-sni-tray-standalone, the Debian packages haskell-status-notifier-item-utils and
haskell-gtk-sni-tray-utils) and a notification daemon (dunst).

A test opts in by entering the ones it needs before it starts the shell:

    with WindowManager(), RealTrayHost() as tray, Tarnwick() as shell:
        ...

Each one is started on the test's own display and session bus and is ready when its context is
entered: openbox manages the screen, the watcher owns its bus name and the host has registered with
it (an item that registers before that is not shown: the registration race), dunst owns the
notification service. Leaving the context ends it. Every wait has a bound.
"""

import os
import signal
import subprocess
import time

from harness import ARTIFACTS, TEST_NAME, focused_window, fresh_folder, run_tool, stop_process, wait_until

WATCHER = "org.kde.StatusNotifierWatcher"
NOTIFICATIONS = "org.freedesktop.Notifications"



def bus_name_pid(name):
    """The pid of the process that owns a session-bus name, or None. Asks the bus itself, so no
    service is started for the name (dunst's is activatable)."""
    found = run_tool(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                  "org.freedesktop.DBus.GetConnectionUnixProcessID", f"string:{name}"])
    words = found.stdout.split()
    return int(words[-1]) if found.returncode == 0 and words and words[-1].isdigit() else None


def _property(name, path, interface, prop):
    """One D-Bus property's value as dbus-send prints it ("true", "42", an array's lines)."""
    found = run_tool(["dbus-send", "--session", "--print-reply", f"--dest={name}", path,
                  "org.freedesktop.DBus.Properties.Get", f"string:{interface}", f"string:{prop}"])
    if found.returncode != 0:
        return None
    body = found.stdout.split("\n", 1)[1] if "\n" in found.stdout else ""
    return body.strip().removeprefix("variant").strip()


class _Service:
    """A background program of the desktop whose output goes to the test's artifacts."""

    started = 0  # numbers each program's log in this test run

    def __init__(self, kind):
        self.kind = kind
        self.procs = []

    def _spawn(self, args, label):
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        _Service.started += 1
        log = ARTIFACTS / f"{TEST_NAME}-{label}-{_Service.started}.log"
        with open(log, "wb") as out:
            proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        self.procs.append(proc)
        return proc

    def _start(self, args, label, ready, what):
        """Starts the program and waits until ready() says it serves. The X server resets when its
        last client leaves (between two tests, say) and refuses connections meanwhile, so a program
        that ends at once is started again."""
        for _ in range(5):
            proc = self._spawn(args, label)
            wait_until(lambda: proc.poll() is not None or ready(proc), what, timeout=20)
            if proc.poll() is None:
                return proc
            time.sleep(0.5)  # a pause before the retry, while the server finishes its reset
        raise AssertionError(f"{args[0]} kept ending at start (see its logs in {ARTIFACTS})")

    @staticmethod
    def _end(proc):
        stop_process(proc)

    def _end_all(self):
        for proc in reversed(self.procs):
            self._end(proc)

    def __exit__(self, *exc):
        self._end_all()
        return False


class WindowManager(_Service):
    """openbox managing the test's display: it decorates, places and maps windows as a desktop
    does, so positions, iconic starts and maximised sizes are the ones a user sees."""

    def __init__(self):
        super().__init__("window manager")
        self.proc = None

    def __enter__(self):
        # An earlier window manager's check window stays named on the root (and the new one may
        # get the same id): clear it, so it is set again only by the one starting now.
        run_tool(["xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK"])
        # openbox sets the check window once it manages the screen; windows mapped before that
        # would not be managed.
        self.proc = self._start(["openbox", "--sm-disable"], "openbox", lambda proc: "window id #" in run_tool(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).stdout, "openbox to manage the screen")
        return self


def close_by_window_manager(window):
    """The user's close: openbox's own close key on the focused window (it sends WM_DELETE_WINDOW)."""
    run_tool(["xdotool", "windowactivate", "--sync", str(window)])
    run_tool(["xdotool", "key", "alt+F4"])


class RealTrayHost(_Service):
    """The StatusNotifier watcher and the gtk-sni-tray host as a bar along the bottom of the
    screen, its icons from the left. The shell's icon is then the first one in the bar."""

    BAR_HEIGHT = 32

    def __init__(self):
        super().__init__("tray host")
        self.watcher = None
        self.host = None

    def __enter__(self):
        self.start_watcher()
        self.start_host()
        return self

    def start_watcher(self):
        self.watcher = self._start(["status-notifier-watcher"], "sni-watcher",
                                   lambda proc: bus_name_pid(WATCHER) == proc.pid, "the StatusNotifier watcher's bus name")

    def start_host(self):
        self.host = self._start(["gtk-sni-tray-standalone", "--bottom", "--beginning", "-s", str(self.BAR_HEIGHT)],
                                "sni-host", lambda proc: self.host_registered(), "the tray host to register with the watcher")
        wait_until(self.bar, "the tray bar on screen", timeout=20)

    def stop_host(self):
        self._end(self.host)
        self.host = None

    def stop_watcher(self):
        self._end(self.watcher)
        self.watcher = None

    def host_registered(self):
        return _property(WATCHER, "/StatusNotifierWatcher", WATCHER, "IsStatusNotifierHostRegistered") == \
            "boolean true"

    def items(self):
        """The registered items as the watcher lists them ("<bus name>/<path>" each)."""
        value = _property(WATCHER, "/StatusNotifierWatcher", WATCHER, "RegisteredStatusNotifierItems") or ""
        return [line.strip().removeprefix("string").strip().strip('"') for line in value.splitlines()
                if line.strip().startswith("string")]

    def wait_for_item(self, timeout=30):
        return wait_until(self.items, "the shell's icon to register with the watcher", timeout=timeout)

    def bar(self):
        """The host's bar window id (mapped), or None."""
        found = run_tool(["xdotool", "search", "--onlyvisible", "--class", "gtk-sni-tray-standalone"]).stdout.split()
        for window in found:
            info = run_tool(["xwininfo", "-id", window]).stdout
            if f"Height: {self.BAR_HEIGHT}" in info:
                return int(window)
        return None

    def icon_point(self):
        """Screen point in the middle of the first icon of the bar."""
        info = run_tool(["xwininfo", "-id", str(self.bar())]).stdout
        values = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            values[key.strip()] = value.strip()
        left = int(values["Absolute upper-left X"])
        top = int(values["Absolute upper-left Y"])
        return left + self.BAR_HEIGHT // 2, top + self.BAR_HEIGHT // 2

    def click_icon(self, button=1):
        """A real pointer click on the shell's icon in the bar."""
        x, y = self.icon_point()
        run_tool(["xdotool", "mousemove", "--sync", str(x), str(y)])
        run_tool(["xdotool", "click", str(button)])

    def open_menu(self, button=3):
        """Clicks the icon and waits for the host's menu to pop up; returns its window."""
        self.click_icon(button)
        return wait_until(lambda: (self.popup_menus() or [None])[0], "the tray menu to pop up", timeout=20)

    def choose(self, position):
        """Opens the menu with a right click and chooses its entry at the given position among
        the entries a user can choose (separators skipped; the first is 1), by keyboard."""
        self.open_menu(3)
        run_tool(["xdotool", "key", "--delay", "80", *(["Down"] * position), "Return"])
        wait_until(lambda: not self.popup_menus(), "the tray menu to close", timeout=20)

    def popup_menus(self):
        """The host's mapped popup menus (its override-redirect windows), as window ids."""
        menus = []
        for line in run_tool(["xwininfo", "-root", "-children"]).stdout.splitlines():
            words = line.split()
            if not words or not words[0].startswith("0x") or '"gtk-sni-tray-standalone"' not in line:
                continue
            attributes = run_tool(["xwininfo", "-id", words[0]]).stdout
            if "Map State: IsViewable" in attributes and "Override Redirect State: yes" in attributes:
                menus.append(int(words[0], 16))
        return menus


class NotificationDaemon(_Service):
    """dunst owning the notification service. It logs every notification it shows (shown()) and
    records its context menu instead of drawing it (context_menu()); it can be paused (a hung
    service), stopped and started again (a restart, or a service that comes late)."""

    def __init__(self):
        super().__init__("notification daemon")
        self.proc = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self._end_all()
        if self.proc is not None:
            self.stop()
        return False

    def start(self):
        folder = fresh_folder("dunst")
        self.shown_log = folder / "shown.log"
        self.menu = folder / "menu.txt"
        logger = folder / "log.sh"
        logger.write_text(f"#!/bin/sh\nenv | grep '^DUNST_' | sort >> '{self.shown_log}'\necho --- >> '{self.shown_log}'\n")
        logger.chmod(0o755)
        recorder = folder / "dmenu.sh"
        # The finished file appears at once, by a rename, so a reader never sees half a menu.
        recorder.write_text(f"#!/bin/sh\ncat > '{self.menu}.part'\nmv '{self.menu}.part' '{self.menu}'\n")
        recorder.chmod(0o755)
        config = folder / "dunstrc"
        config.write_text(f"[global]\n    idle_threshold = 0\n    dmenu = {recorder}\n"
                          f'[log]\n    summary = "*"\n    script = {logger}\n')
        # Asked without starting anyone: a question to the service's name before dunst owns it
        # would have the bus start a second dunst with its default settings.
        self.proc = self._start(["dunst", "-config", str(config)], "dunst",
                                lambda proc: bus_name_pid(NOTIFICATIONS) == proc.pid, "dunst owning the notification service")

    def stop(self):
        self._end(self.proc)
        self.proc = None
        wait_until(lambda: bus_name_pid(NOTIFICATIONS) is None, "the notification service to go", timeout=20)

    def pause(self):
        os.kill(self.proc.pid, signal.SIGSTOP)

    def resume(self):
        os.kill(self.proc.pid, signal.SIGCONT)

    @staticmethod
    def _count(which):
        found = run_tool(["dunstctl", "count", which]).stdout.strip()
        return int(found) if found.isdigit() else -1

    def displayed(self):
        return self._count("displayed")

    def history(self):
        return self._count("history")

    def shown(self):
        """Each notification dunst showed, as the DUNST_* values its log rule was given."""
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

    def context_menu(self):
        """The entries dunst's context menu lists for the notifications on screen."""
        if self.menu.exists():
            self.menu.unlink()
        assert run_tool(["dunstctl", "context"]).returncode == 0
        wait_until(self.menu.exists, "dunst's context menu")
        return [line for line in self.menu.read_text().splitlines() if line]


class OtherWindow(_Service):
    """A small window of another program (xlogo), to hold the input focus as the user's work in
    another program would."""

    def __init__(self):
        super().__init__("other program")
        self.window = None

    def __enter__(self):
        self._start(["xlogo", "-geometry", "120x120+1700+1000"], "xlogo", lambda proc: self._find(),
                    "the other program's window")
        self.window = self._find()
        return self

    @staticmethod
    def _find():
        found = run_tool(["xdotool", "search", "--onlyvisible", "--class", "xlogo"]).stdout.split()
        return int(found[0]) if found and found[0].isdigit() else None

    def take_focus(self):
        run_tool(["xdotool", "windowfocus", "--sync", str(self.window)])
        wait_until(lambda: focused_window() == self.window, "the input focus on the other program's window")
