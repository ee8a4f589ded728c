"""The command line of the real binary: help and the version print and leave with status 0 even
where no display or session bus can be reached (over ssh, in a script); an option the shell does
not take is refused with status 2 and neither starts a shell nor raises the running one."""

import os
import subprocess

from harness import (BINARY, Tarnwick, TrayHost, holds_for, launch_again, main, shell_pids, wait_for_window, wait_until,
                     windows)


def headless_run(*args):
    """The binary run as from an ssh session or a script: no display, no session bus."""
    env = {key: value for key, value in os.environ.items()
           if key not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
    return subprocess.run([BINARY, *args], env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=30, check=False)


def test_help_and_version_print_and_leave_without_a_display():
    shown = headless_run("--help")
    assert shown.returncode == 0, (shown.returncode, shown.stderr)
    assert shown.stdout.startswith("Usage: tarnwick [--hidden]\n"), shown.stdout
    assert "--version" in shown.stdout and shown.stderr == "", shown.stderr

    shown = headless_run("--version")
    assert shown.returncode == 0, (shown.returncode, shown.stderr)
    assert shown.stdout == "Tarnwick App 0.3.4 (pilot)\n", shown.stdout

    refused = headless_run("--bogus")
    assert refused.returncode == 2, (refused.returncode, refused.stderr)
    assert refused.stdout == "", refused.stdout
    assert refused.stderr == "tarnwick: unknown option '--bogus'\nTry 'tarnwick --help' for the options.\n", \
        refused.stderr
    assert shell_pids() == [], shell_pids()
    assert windows("Tarnwick", kind=None) == []


def test_a_refused_launch_neither_starts_nor_raises_the_running_shell():
    # Started hidden (a tray host is there, so the window is hidden rather than minimised): a
    # launch that reached the running shell would show its window.
    with TrayHost(), Tarnwick("--hidden", env={"TARNWICK_MARKS": "1"}) as app:
        wait_until(lambda: "setup done" in app.stderr(), "the hidden shell to be up")
        holds_for(1.0, lambda: windows("Tarnwick", kind=None) == [], "a --hidden start mapped a window")
        for args in (["--bogus"], ["--hidden", "stray"], ["--help"], ["--version"]):
            done = launch_again(*args)
            assert done.returncode == (0 if args[0] in ("--help", "--version") else 2), (args, done)
            assert shell_pids() == [app.pid], (args, shell_pids())
        holds_for(2.0, lambda: windows("Tarnwick", kind=None) == [], "a refused launch raised the running shell")
        # The same launch without the stray option does reach it, and the window comes forward.
        done = launch_again("--hidden")
        assert done.returncode == 0, (done.returncode, done.stderr)
        wait_for_window("Tarnwick")
        assert app.alive(), app.stderr()


if __name__ == "__main__":
    main([test_help_and_version_print_and_leave_without_a_display,
          test_a_refused_launch_neither_starts_nor_raises_the_running_shell])
