"""A second launch hands over to the running shell and leaves; the running one comes forward."""

from harness import (Tarnwick, TrayHost, focus_is_with, fresh_folder, geometry, launch_again, main, shell_pids,
                     transient_for, wait_for_window, wait_until, website_store, windows)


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
    # A data folder of its own: its website store appears when this process (not an earlier one)
    # has registered on the bus and built its main window.
    data_home = fresh_folder("data")
    # A tray host, as open at login has on a desktop with a tray: without one the window would
    # start minimised, since nothing else could bring it back.
    with TrayHost(), Tarnwick("--hidden", env={"XDG_DATA_HOME": str(data_home)}) as app:
        wait_until(lambda: website_store(data_home), "the main window to be built")
        # The one thing that may bring it forward is a box: the dialog queue raises a box's
        # window (today the notice that the hosted content could not be loaded).
        mapped = windows("Tarnwick")
        if mapped:
            boxes = wait_until(lambda: windows("Tarnwick", kind="DIALOG"),
                               "the box that brought the hidden main window forward", timeout=10)
            assert [transient_for(box) for box in boxes] == mapped, "a --hidden start mapped the main window"
        assert app.alive(), app.stderr()

        done = launch_again("--hidden")
        assert done.returncode == 0, (done.returncode, done.stderr)
        assert shell_pids() == [app.pid]
        window = wait_for_window("Tarnwick")
        shape = geometry(window)
        # 1440 x 900 is the content; our own title bar and its resize border come around it.
        assert 1440 <= shape["width"] <= 1460 and 900 <= shape["height"] <= 970, shape
        wait_until(lambda: focus_is_with(window), "the input focus on the main window or its box", timeout=10)


if __name__ == "__main__":
    main([test_second_launches_exit_and_leave_one_process, test_hidden_start_stays_unmapped_until_launched_again])
