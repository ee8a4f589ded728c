"""An export's copy to the place the user chose, killed half-way: the chosen name holds the whole
export or nothing, never a truncated file. Real binary, fixture export of 50,000,000 bytes, the
real save panel, kill -9 while the copy's file is open."""

import os
import pathlib
import signal
import time

from harness import fresh_folder, main, wait_until, windows
from navigation_support import Session, save_to

SIZE = 50_000_000
ATTEMPTS = 3


def copy_open(pid, folder):
    """Whether the shell has a file of the folder open: the copy is under way."""
    fds = pathlib.Path(f"/proc/{pid}/fd")
    try:
        for entry in os.scandir(fds):
            try:
                if os.readlink(entry.path).startswith(str(folder) + "/"):
                    return True
            except OSError:
                continue
    except OSError:
        pass
    return False


def kill_mid_copy(folder, chosen):
    """One export saved to `chosen`, the shell killed as soon as its copy has a file open in the
    folder; whether the kill landed while the copy ran."""
    with Session() as s:
        s.run("navigate", how="link", url=f"/export/big.csv?size={SIZE}", target="_self")
        panel = wait_until(lambda: windows("Save Tarnwick export", kind="DIALOG"), "the save panel", timeout=60)[0]
        save_to(panel, chosen)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if copy_open(s.shell.pid, folder):
                s.shell.signal(signal.SIGKILL)
                s.shell.wait_exit(timeout=10)
                return True
            if chosen.is_file() and chosen.stat().st_size == SIZE:
                return False  # done before it was seen
        raise AssertionError("the copy never started")


def test_a_copy_killed_midway_leaves_no_truncated_file_under_the_chosen_name():
    landed = 0
    for attempt in range(ATTEMPTS):
        folder = fresh_folder(f"export-kill-{attempt}")
        chosen = folder / "big-export.csv"
        if kill_mid_copy(folder, chosen):
            landed += 1
        # The whole export or nothing under the chosen name.
        if chosen.exists():
            assert chosen.stat().st_size == SIZE, chosen.stat().st_size
        if landed:
            break
    assert landed, "no kill landed while the copy ran"


if __name__ == "__main__":
    main([test_a_copy_killed_midway_leaves_no_truncated_file_under_the_chosen_name])
