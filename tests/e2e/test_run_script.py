"""scripts/run as a developer starts it: it builds what running needs, serves the fixture app on
the port the build compiled in and starts the shell, which loads and connects the home page."""

import os
import pathlib
import signal
import subprocess

from harness import ARTIFACTS, group_members, main, skip, wait_until

SOURCE = pathlib.Path(os.environ.get("TARNWICK_SOURCE_DIR", "."))
BUILD = pathlib.Path(os.environ.get("TARNWICK_BUILD_DIR", "."))


def test_the_run_script_serves_the_fixture_on_the_builds_port():
    if BUILD.resolve() != (SOURCE / "build" / "dev").resolve():
        skip(f"scripts/run runs build/dev, and this build is {BUILD}")
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    log = ARTIFACTS / "run-script.stderr"
    said = ARTIFACTS / "run-script.stdout"
    with open(log, "wb") as stderr, open(said, "wb") as stdout:
        proc = subprocess.Popen([str(SOURCE / "scripts" / "run")], env={**os.environ, "TARNWICK_LOG": "1"},
                                stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr, start_new_session=True)
    try:
        # The home page comes from the fixture only if it listens where the build's origin points.
        wait_until(lambda: "main document connected" in log.read_text(errors="replace"),
                   "the shell to connect the fixture's home page", timeout=180)
        assert proc.poll() is None, log.read_text(errors="replace")
        # Past the build's progress, what a newcomer needs once: what runs where, how to choose
        # another port, how to stop it, and the log switch (on here).
        port = os.environ["TARNWICK_FIXTURE_PORT"]
        text = said.read_text(errors="replace")
        for needed in [f"https://localhost:{port}", "-DTARNWICK_FIXTURE_PORT=", "Ctrl+C", "Ctrl+Q",
                       "on (TARNWICK_LOG=1)"]:
            assert needed in text, (needed, text)
    finally:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
            proc.wait(timeout=30)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            pass
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        # The next test needs the fixture's ports: wait until every process of the run is gone.
        wait_until(lambda: not group_members(proc.pid), "the run script's processes to end", timeout=30)


if __name__ == "__main__":
    main([test_the_run_script_serves_the_fixture_on_the_builds_port])
