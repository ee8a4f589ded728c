"""Small file systems for the end-to-end tests of what a full disk or a read-only folder does to
the shell (the tests run as root, which a mode bit would not stop; a file system's limits stop
root as well)."""

import contextlib
import pathlib
import subprocess

from harness import run_tool


@contextlib.contextmanager
def small_file_system(folder, size="64k", inodes=None, read_only=False, full=False):
    """Mounts a fresh tmpfs of `size` (and at most `inodes` files) on the folder, made private to
    the user as the shell makes its own; `full` fills every byte of it, `read_only` remounts it
    read-only. Unmounted when the block ends."""
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    options = f"size={size},mode=700" + (f",nr_inodes={inodes}" if inodes else "")
    subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", str(folder)], check=True, timeout=20)
    try:
        if full:
            # dd ends with "No space left on device": that is the point.
            run_tool(["dd", "if=/dev/zero", f"of={folder / 'filler'}", "bs=4k"], timeout=60)
            assert run_tool(["sh", "-c", f"echo x > '{folder / 'probe'}'"]).returncode != 0, "the disk is not full"
            (folder / "probe").unlink(missing_ok=True)
        if read_only:
            subprocess.run(["mount", "-o", "remount,ro", str(folder)], check=True, timeout=20)
        yield folder
    finally:
        # Lazily: a shell still ending may hold a file there for a moment.
        subprocess.run(["umount", "-l", str(folder)], check=False, timeout=20)
