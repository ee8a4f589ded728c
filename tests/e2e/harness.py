"""Helpers for the end-to-end tests.

run_e2e.sh has already made a virtual X server, a session bus and a fresh home for the test.
These helpers start the real binary ($TARNWICK_BINARY), look at its windows with xdotool and
xwininfo, take screenshots into $TARNWICK_ARTIFACTS and make sure every process a test started
is gone when the test ends, whichever way it ends.

Every wait has a bound and fails with what it waited for; nothing here asserts on speed.
"""

import ctypes
import json
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import time
import traceback

BINARY = os.environ.get("TARNWICK_BINARY", "")
ARTIFACTS = pathlib.Path(os.environ.get("TARNWICK_ARTIFACTS", "/tmp/tarnwick-e2e-artifacts"))
TEST_NAME = pathlib.Path(sys.argv[0]).stem

# Generous bounds: a loaded CI machine starts WebKit slowly, and these only limit a hang.
WINDOW_TIMEOUT = 60.0
EXIT_TIMEOUT = 30.0
POLL_INTERVAL = 0.1

_started = []  # every Tarnwick this test started, for the final sweep

# The exit status of a script none of whose tests failed but some of which could not run here:
# tests/CMakeLists.txt tells ctest it means skipped, so a test that did not run is never counted
# as passed.
SKIP_EXIT_CODE = 77


class Skipped(Exception):
    """Raised by skip(): the running test cannot run on this machine or build."""


def skip(reason):
    """Ends the running test as skipped, saying why; main() reports it as SKIP."""
    raise Skipped(reason)

# Every process this test starts inherits this mark, so the test can tell its own shells from the
# copies another test (or a developer) runs on the same machine at the same time.
SESSION_MARK = os.environ.setdefault("TARNWICK_E2E_SESSION", f"{os.getpid()}-{time.time_ns()}")


def wait_until(predicate, what, timeout=WINDOW_TIMEOUT, interval=POLL_INTERVAL):
    """Polls predicate until it returns something truthy; returns that value. A predicate that
    acts as well as looks (a click that a dialog may not take yet) is given a longer interval."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f"gave up after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def holds_for(seconds, condition, what):
    """Fails as soon as condition() is false within the time. This wait is meant to last: it
    proves that something does not happen (a window stays unmapped, a box does not come)."""
    deadline = time.monotonic() + seconds
    while True:
        assert condition(), what
        if time.monotonic() >= deadline:
            return
        time.sleep(POLL_INTERVAL)


def stop_process(proc, timeout=10.0):
    """Ends a helper program the test started: politely first, then for sure. A paused one is
    woken first, so that it can end."""
    if proc is None or proc.poll() is not None:
        return
    try:
        os.kill(proc.pid, signal.SIGCONT)
    except ProcessLookupError:
        return
    proc.terminate()
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(timeout=timeout)


def run_tool(args, timeout=20.0):
    """Runs a desktop tool (xdotool, xprop, dbus-send) to the end; its status is the caller's to
    judge."""
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=timeout,
                          check=False)


def _program_file():
    return os.path.realpath(BINARY)


def shell_pids():
    """Pids of the running processes of the shell binary that this test started (WebKit's helpers
    run other programs). Copies that other tests run at the same time are not counted."""
    target = _program_file()
    mark = f"TARNWICK_E2E_SESSION={SESSION_MARK}".encode()
    pids = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            exe = os.readlink(entry / "exe")
            if exe != target and exe != target + " (deleted)":
                continue
            environment = (entry / "environ").read_bytes().split(b"\0")
        except OSError:
            continue
        if mark in environment:
            pids.append(int(entry.name))
    return sorted(pids)


def group_members(pgid):
    """Pids of the processes still in a process group (the shell and WebKit's helpers)."""
    members = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        # The command name is in parentheses and may hold spaces; the fields after it are plain.
        fields = stat[stat.rfind(")") + 2:].split()
        if len(fields) > 2 and fields[0] != "Z" and int(fields[2]) == pgid:
            members.append(int(entry.name))
    return members


def fresh_folder(name):
    """An empty folder in this test's home, e.g. for an XDG_DATA_HOME only one process uses."""
    return pathlib.Path(tempfile.mkdtemp(prefix=f"{name}-", dir=os.environ.get("HOME", "/tmp")))


def website_store(data_home=None, store_hex="5461726e7769636b4465736b746f7004"):
    """The folder of the main window's persistent website data, once the shell has made it (it
    does so while it builds the main window)."""
    base = pathlib.Path(data_home or os.environ["XDG_DATA_HOME"])
    found = sorted(base.glob(f"*/webkit/{store_hex}"))
    return found[0] if found else None


class Tarnwick:
    """One started shell process. Use as a context manager so it is always stopped."""

    _count = 0

    def __init__(self, *args, env=None, label="tarnwick"):
        if not BINARY:
            raise AssertionError("TARNWICK_BINARY is not set")
        Tarnwick._count += 1
        self.args = list(args)
        self.env = dict(os.environ)
        self.env.update(env or {})
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        self.stderr_path = ARTIFACTS / f"{TEST_NAME}-{label}-{Tarnwick._count}.stderr"
        self.proc = None

    def start(self):
        with open(self.stderr_path, "wb") as stderr:
            # Its own process group, so the sweep also ends WebKit's helper processes.
            self.proc = subprocess.Popen([BINARY, *self.args], env=self.env, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=stderr, start_new_session=True)
        _started.append(self)
        return self

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False

    @property
    def pid(self):
        return self.proc.pid

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def stderr(self):
        try:
            return self.stderr_path.read_text(errors="replace")
        except OSError:
            return ""

    def signal(self, number):
        self.proc.send_signal(number)

    def wait_exit(self, timeout=EXIT_TIMEOUT):
        """Waits for the process to end; returns its exit status (negative: killed by a signal)."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"process {self.pid} still runs after {timeout:.0f} s") from None

    def stop(self):
        """Ends the process and its helpers: politely first, then for sure."""
        if self.proc is None:
            return
        if self.proc.poll() is None:
            try:
                self.proc.terminate()
                self.proc.wait(timeout=EXIT_TIMEOUT)
            except subprocess.TimeoutExpired:
                pass
        _kill_group(self.proc.pid)
        if self.proc.poll() is None:
            self.proc.wait(timeout=EXIT_TIMEOUT)


def _kill_group(pgid):
    try:
        os.killpg(pgid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


def launch_again(*args, env=None, timeout=EXIT_TIMEOUT):
    """Runs the binary to completion, as a user starting it a second time; returns the
    CompletedProcess. A launch that does not end in time is killed and fails the test."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    proc = subprocess.Popen([BINARY, *args], env=full_env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        _kill_group(proc.pid)
        proc.communicate()
        raise AssertionError(f"the launch {args} did not end within {timeout:.0f} s") from None
    _kill_group(proc.pid)
    return subprocess.CompletedProcess(proc.args, proc.returncode, out, err)


def window_type(window):
    """The window's _NET_WM_WINDOW_TYPE without its prefix ("NORMAL", "DIALOG"), or None."""
    found = run_tool(["xprop", "-id", str(window), "_NET_WM_WINDOW_TYPE"])
    _, _, value = found.stdout.partition("=")
    value = value.strip().split(",")[0].strip()
    return value.removeprefix("_NET_WM_WINDOW_TYPE_") or None


def windows(title, visible_only=True, kind="NORMAL"):
    """X windows whose name is exactly title (mapped ones only by default) and, unless kind is
    None, of that window type: the main window is NORMAL, a message box titled the same is a
    DIALOG."""
    args = ["xdotool", "search"]
    if visible_only:
        args.append("--onlyvisible")
    args += ["--name", f"^{title}$"]
    found = [int(line) for line in run_tool(args).stdout.split()]
    return [window for window in found if kind is None or window_type(window) == kind]


def wait_for_window(title, timeout=WINDOW_TIMEOUT):
    """The one mapped window named title, once it exists."""
    def one():
        found = windows(title)
        return found[0] if len(found) == 1 else None
    return wait_until(one, f"one mapped window titled {title!r}", timeout)


def geometry(window):
    """Width, height and map state of an X window, from xwininfo."""
    info = run_tool(["xwininfo", "-id", str(window)])
    if info.returncode != 0:
        raise AssertionError(f"xwininfo failed for window {window}: {info.stderr.strip()}")
    values = {}
    for line in info.stdout.splitlines():
        key, _, value = line.strip().partition(":")
        values[key.strip()] = value.strip()
    return {"width": int(values["Width"]), "height": int(values["Height"]), "map_state": values["Map State"]}


def focused_window():
    found = run_tool(["xdotool", "getwindowfocus"])
    return int(found.stdout.strip()) if found.returncode == 0 and found.stdout.strip().isdigit() else None


def transient_for(window):
    """The window a dialog belongs to (WM_TRANSIENT_FOR), or None."""
    found = run_tool(["xprop", "-id", str(window), "WM_TRANSIENT_FOR"])
    _, _, value = found.stdout.partition("window id #")
    value = value.strip().split()[0] if value.strip() else ""
    return int(value, 16) if value.startswith("0x") else None


def focus_is_with(window):
    """True when the input focus is on the window or on a box that belongs to it (a modal notice
    the shell showed takes the focus from its window, as it should)."""
    focused = focused_window()
    return focused is not None and (focused == window or transient_for(focused) == window)


def window_box(window):
    """Outer position and size of an X window, from xdotool."""
    found = run_tool(["xdotool", "getwindowgeometry", str(window)]).stdout
    values = {}
    for line in found.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    x, y = values["Position"].split()[0].split(",")
    width, height = values["Geometry"].split("x")
    return int(x), int(y), int(width), int(height)


def urgent(window):
    """True while the window asks for the user's attention (the urgency bit of WM_HINTS)."""
    return "urgency hint bit is set" in run_tool(["xprop", "-id", str(window), "WM_HINTS"]).stdout


def close_window(window):
    """Sends WM_DELETE_WINDOW, as a window manager's close button does (there is no window
    manager under Xvfb, and xdotool's windowclose destroys the window instead)."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

    display = x11.XOpenDisplay(None)
    assert display, "no X display"
    try:
        event = ClientMessage()
        event.type = 33  # ClientMessage
        event.window = window
        event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.data[1] = 0  # CurrentTime
        assert x11.XSendEvent(display, window, 0, 0, ctypes.byref(event)) != 0
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


def xdotool(*args):
    return run_tool(["xdotool", *args])


def clipboard():
    """The text on the X clipboard, or "" when there is none."""
    found = run_tool(["xclip", "-selection", "clipboard", "-o"])
    return found.stdout if found.returncode == 0 else ""


def application_bus_name():
    """The shell's own name on the session bus and the object path it exports its actions at."""
    names = run_tool(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                  "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"]).stdout
    ours = [name.strip(" '") for name in names.strip("()[], \n").split(",") if "tarnwick" in name.lower()]
    assert len(ours) == 1, names
    return ours[0], "/" + ours[0].replace(".", "/").replace("-", "_")


def activate_menu_item(action):
    """Activates the application menu's item the way its click does: through the application
    action the item is bound to, which the application exports on the session bus."""
    name, path = application_bus_name()
    done = run_tool(["gdbus", "call", "--session", "--dest", name, "--object-path", path, "--method",
                 "org.gtk.Actions.Activate", action, "[]", "{}"])
    assert done.returncode == 0, done.stderr


def drawn(window):
    """True once the window shows more than one colour: mapped windows are blank until they have
    drawn their first frame."""
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    shot = ARTIFACTS / f"{TEST_NAME}-drawn-{window}.png"
    if run_tool(["import", "-window", str(window), str(shot)], timeout=60.0).returncode != 0:
        return False
    colours = run_tool(["convert", str(shot), "-format", "%k", "info:-"], timeout=60.0).stdout.strip()
    return colours.isdigit() and int(colours) > 1


def screenshot(name):
    """Saves the whole screen as an artifact; returns the file."""
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    target = ARTIFACTS / f"{TEST_NAME}-{name}.png"
    taken = run_tool(["import", "-window", "root", str(target)], timeout=60.0)
    if taken.returncode != 0:
        raise AssertionError(f"screenshot failed: {taken.stderr.strip()}")
    return target


def sweep():
    """Ends whatever this test started and is still running, helpers included."""
    for started in _started:
        try:
            started.stop()
        except Exception:  # the sweep must reach every process
            traceback.print_exc()


def main(tests):
    """Runs the test functions in order; prints each outcome; exits 1 if any failed, else
    SKIP_EXIT_CODE if any was skipped, else 0."""
    failed = 0
    skipped = 0
    # TARNWICK_E2E_ONLY=name runs that test function alone (while working on one).
    only = os.environ.get("TARNWICK_E2E_ONLY")
    for test in tests:
        name = test.__name__
        if only and name != only:
            continue
        try:
            test()
            print(f"PASS {name}", flush=True)
        except Skipped as reason:
            skipped += 1
            print(f"SKIP {name}: {reason}", flush=True)
        except Exception:  # report every failure, then go on
            failed += 1
            print(f"FAIL {name}", flush=True)
            traceback.print_exc()
            try:
                print(f"  screen at failure: {screenshot(name + '-failure')}", flush=True)
            except Exception as error:
                print(f"  no screenshot: {error}", flush=True)
            for started in _started:
                if started.stderr():
                    print(f"  stderr of pid {started.pid}:\n{started.stderr()}", flush=True)
        finally:
            sweep()
            _started.clear()
    sys.exit(1 if failed else SKIP_EXIT_CODE if skipped else 0)


# ---- Status-bar icon, keep-running and geometry ------------------------------------------------

def cache_value(name):
    """A value of the build's CMake cache (compiled settings such as the identifier)."""
    cache = pathlib.Path(os.environ.get("TARNWICK_BUILD_DIR", "")) / "CMakeCache.txt"
    for line in cache.read_text().splitlines():
        key, _, value = line.partition("=")
        if key.split(":")[0] == name:
            return value
    raise AssertionError(f"{name} is not in {cache}")


def config_folder():
    """The shell's own folder in the user's configuration directory (window.json and the
    keep-running preference live there)."""
    return pathlib.Path(os.environ["XDG_CONFIG_HOME"]) / application_id()


def application_id():
    """The build's application identifier: its desktop entries' and settings folder's name."""
    return f"{cache_value('TARNWICK_IDENTIFIER_BASE')}.{cache_value('TARNWICK_CHANNEL')}"


def saved_geometry():
    """The window geometry the shell stored (window.json), or None while there is none."""
    try:
        return json.loads((config_folder() / "window.json").read_text())
    except (OSError, ValueError):
        return None


def turn_call_notifications_on():
    """What the shell stores when the user turns call notifications on, written before it starts."""
    folder = config_folder()
    folder.mkdir(mode=0o700, parents=True, exist_ok=True)
    (folder / "user-defaults.ini").write_text("[Tarnwick]\nTarnwickCommsIncomingNotifications=true\n")


def set_keep_running(on):
    """Stores the keep-running preference the next shell reads at start."""
    folder = config_folder()
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "desktop-preferences.json").write_text('{"keepRunning":%s}' % ("true" if on else "false"))


# PyGObject comes with the system's python3 (Debian python3-gi), which may not be the one on PATH.
SYSTEM_PYTHON = "/usr/bin/python3"


class TrayHost:
    """A StatusNotifier watcher with a host on the session bus (sni_watcher.py): the shell's tray
    icon registers with it, and the test reads and clicks the icon's menu through it."""

    def __enter__(self):
        script = pathlib.Path(__file__).with_name("sni_watcher.py")
        self.proc = subprocess.Popen([SYSTEM_PYTHON, str(script)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)
        ready = self._read()
        assert ready == {"ready": True}, ready
        return self

    def _read(self):
        line = self.proc.stdout.readline()
        if not line:
            raise AssertionError("the StatusNotifier watcher ended")
        return json.loads(line)

    def command(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self._read()

    def wait_for_item(self):
        return wait_until(lambda: self.command("items"), "the tray icon to register with the watcher")

    def menu(self):
        found = self.command("menu")
        assert isinstance(found, list), found
        return found

    def click(self, label):
        done = self.command(f"click {label}")
        assert "clicked" in done, done

    def __exit__(self, *exc):
        self.proc.stdin.close()  # asks the watcher to end; stop_process makes sure
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
        stop_process(self.proc)
        return False
