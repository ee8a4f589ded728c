"""A second launch hands over to the running shell and leaves; the running one comes forward."""

from fixture_client import start_fixture
from harness import (Tarnwick, TrayHost, focus_is_with, geometry, holds_for, launch_again, main, shell_pids,
                     wait_for_window, wait_until, windows)
from navigation_support import connected


def test_second_launches_exit_and_leave_one_process():
    with Tarnwick() as app:
        window = wait_for_window("Tarnwick")
        for args in ([], ["--hidden"]):
            done = launch_again(*args)
            assert done.returncode == 0, (args, done.returncode, done.stderr)
            assert shell_pids() == [app.pid], (args, shell_pids())
        # "--hidden" on a later launch still brings the window forward; it never hides it.
        assert windows("Tarnwick") == [window]
        assert geometry(window)["map_state"] == "IsViewable"


def test_hidden_start_stays_unmapped_until_launched_again():
    # With the fixture app up, the home route loads and connects, so no notice has a reason to
    # raise the window: a --hidden start must leave every window of the shell unmapped. A tray
    # host is there, as open at login has on a desktop with a tray: without one the window would
    # start minimised, since nothing else could bring it back.
    fx = start_fixture()
    try:
        with TrayHost(), Tarnwick("--hidden", env={"TARNWICK_LOG": "1"}) as app:
            connected(fx, app)
            wait_until(lambda: "main document connected" in app.stderr(), "the page to finish loading")
            holds_for(2.0, lambda: windows("Tarnwick", kind=None) == [], "a --hidden start mapped a window")
            assert app.alive(), app.stderr()

            done = launch_again("--hidden")
            assert done.returncode == 0, (done.returncode, done.stderr)
            assert shell_pids() == [app.pid]
            window = wait_for_window("Tarnwick")
            shape = geometry(window)
            # 1440 x 900 is the content; our own title bar and its resize border come around it.
            assert 1440 <= shape["width"] <= 1460 and 900 <= shape["height"] <= 970, shape
            wait_until(lambda: focus_is_with(window), "the input focus on the main window", timeout=10)
    finally:
        fx.stop()


if __name__ == "__main__":
    main([test_second_launches_exit_and_leave_one_process, test_hidden_start_stays_unmapped_until_launched_again])
