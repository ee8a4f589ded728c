"""The GTK backend's own tests (tests/gtk), each in a process of its own: every one of them owns
the process's only main loop and application."""

import os
import pathlib
import subprocess

from harness import main

BINARY = pathlib.Path(os.environ.get("TARNWICK_BUILD_DIR", ".")) / "tests" / "tarnwick_gtk_unit"
TIMEOUT = 120


def list_tests():
    listed = subprocess.run([str(BINARY), "--gtest_list_tests"], stdout=subprocess.PIPE, text=True, check=True,
                            timeout=TIMEOUT).stdout
    names, suite = [], ""
    for line in listed.splitlines():
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        if not line.startswith(" "):
            suite = line.strip()
        else:
            names.append(suite + line.strip().split()[0])
    return names


def make_test(name):
    def run_one():
        proc = subprocess.Popen([str(BINARY), f"--gtest_filter={name}"], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, start_new_session=True)
        try:
            output, _ = proc.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, 9)
            output, _ = proc.communicate()
            raise AssertionError(f"{name} did not end within {TIMEOUT} s\n{output}") from None
        finally:
            try:
                os.killpg(proc.pid, 9)  # WebKit's helpers, if any are left
            except ProcessLookupError:
                pass
        assert proc.returncode == 0 and "[  PASSED  ] 1 test" in output, output
    run_one.__name__ = name
    return run_one


if __name__ == "__main__":
    assert BINARY.exists(), f"{BINARY} is not built"
    main([make_test(name) for name in list_tests()])
