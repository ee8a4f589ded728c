"""The real binary starts and shows its main window at the size it asks for, and says so when it
runs without the session bus its single-instance guard needs."""

import stat

from harness import Tarnwick, fresh_folder, geometry, main, screenshot, wait_for_window, wait_until, website_store


def test_main_window_opens_at_inner_size():
    with Tarnwick() as app:
        window = wait_for_window("Tarnwick")
        shape = geometry(window)
        assert shape["map_state"] == "IsViewable", shape
        # 1440 x 900 is the content; our own title bar and its resize border come around it.
        assert 1440 <= shape["width"] <= 1460 and 900 <= shape["height"] <= 970, shape
        shot = screenshot("main-window")
        assert shot.stat().st_size > 0, shot
        assert app.alive(), app.stderr()


def test_website_data_is_kept_in_a_private_persistent_store():
    data_home = fresh_folder("data")
    with Tarnwick(env={"XDG_DATA_HOME": str(data_home)}):
        wait_for_window("Tarnwick")
        store = wait_until(lambda: website_store(data_home), "the persistent website data folder")
        mode = stat.S_IMODE(store.stat().st_mode)
        assert mode == 0o700, oct(mode)
        wait_until(lambda: (store / "cookies.sqlite").exists(), "the persistent cookie database")


def test_without_a_session_bus_the_shell_says_its_guard_is_off():
    # An address nobody listens on: the bus is configured but missing, as after a broken login.
    missing = fresh_folder("no-bus") / "bus"
    with Tarnwick(env={"DBUS_SESSION_BUS_ADDRESS": f"unix:path={missing}"}) as app:
        wait_until(lambda: "tarnwick: the single-instance guard is off (no session bus).\n" in app.stderr(),
                   "the warning on standard error", timeout=30)
        # It runs on without the bus: the window comes up and stays.
        window = wait_for_window("Tarnwick")
        assert geometry(window)["map_state"] == "IsViewable"
        assert app.alive(), app.stderr()
        assert "Failed to setup app" not in app.stderr(), app.stderr()


if __name__ == "__main__":
    main([test_main_window_opens_at_inner_size, test_website_data_is_kept_in_a_private_persistent_store,
          test_without_a_session_bus_the_shell_says_its_guard_is_off])
