"""The system ending the program (SIGTERM, SIGINT, SIGHUP) runs the clean-up and ends it with 0."""

import signal

from harness import Tarnwick, group_members, main, wait_for_window, wait_until

# What the shell writes to stderr once its Exit clean-up has run (with TARNWICK_LOG=1).
CLEANUP_LINE = "tarnwick: exit clean-up finished"


def test_termination_signals_end_the_process_after_cleanup():
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        with Tarnwick(env={"TARNWICK_LOG": "1"}, label=number.name) as app:
            wait_for_window("Tarnwick")
            app.signal(number)
            status = app.wait_exit()
            assert status == 0, (number.name, status, app.stderr())
            assert CLEANUP_LINE in app.stderr().splitlines(), (number.name, app.stderr())
            # WebKit's helper processes end with the shell; none is left behind.
            wait_until(lambda: not group_members(app.pid), f"the helpers to end after {number.name}", timeout=30)


if __name__ == "__main__":
    main([test_termination_signals_end_the_process_after_cleanup])
