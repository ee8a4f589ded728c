"""The install scripts as a normal user meets them, after things went wrong: an install made by
the earlier scripts or one that stopped half-way is taken over; uninstall-user needs no build,
checks everything before it removes anything and removes exactly what the install and the
shell's updates made; a path the desktop cannot start is refused before anything is written; and
an install killed at any moment leaves the old install or the new one, and running it again
finishes it. Each case runs the scripts as a user who is not root, in a fresh home, and compares
the whole home tree before and after. The shell's start-up clean-up, last, runs the real binary
and removes only the trees beside the install that its record shows it made."""

import os
import pathlib
import random
import shutil
import signal
import subprocess
import tempfile
import time

import harness
from harness import main, wait_until

SOURCE = pathlib.Path(os.environ["TARNWICK_SOURCE_DIR"])
BUILD = pathlib.Path(os.environ["TARNWICK_BUILD_DIR"])
INSTALL = SOURCE / "scripts" / "install-user"
UNINSTALL = SOURCE / "scripts" / "uninstall-user"
USER = "tarnwick-e2e"
# How many times the install is killed at a random moment.
KILLS = 24


APP_ID = harness.application_id()


def ids():
    """The user the scripts run as: a user of its own when the tests run as root (as in CI)."""
    if os.geteuid() != 0:
        return os.getuid(), os.getgid()
    if subprocess.run(["id", "-u", USER], capture_output=True, check=False).returncode != 0:
        # Another test may make it at the same moment; either way it exists afterwards.
        subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", USER],
                       capture_output=True, check=False)
    uid = int(subprocess.run(["id", "-u", USER], capture_output=True, text=True, check=True).stdout)
    gid = int(subprocess.run(["id", "-g", USER], capture_output=True, text=True, check=True).stdout)
    return uid, gid


UID, GID = ids()
# Homes live where that user can reach them (the test's own home is private to root).
HOMES = pathlib.Path(tempfile.mkdtemp(prefix="tarnwick-homes-"))
HOMES.chmod(0o755)


def give(path):
    """Hands a path and everything below it to the user."""
    if os.geteuid() != 0:
        return
    for top, dirs, files in os.walk(path):
        for name in [top, *[os.path.join(top, n) for n in dirs + files]]:
            os.lchown(name, UID, GID)


def fresh_home(name="home"):
    home = pathlib.Path(tempfile.mkdtemp(prefix=f"{name}-", dir=HOMES))
    give(home)
    return home


def user_command(home, args):
    env = {"HOME": str(home), "PATH": os.environ["PATH"], "LANG": "C.UTF-8", "USER": USER, "LOGNAME": USER}
    if os.geteuid() == 0:
        return ["setpriv", f"--reuid={UID}", f"--regid={GID}", "--clear-groups", "--", *map(str, args)], env
    return list(map(str, args)), env


def run_as(home, *args):
    """Runs a command as the user in that home; gives (exit status, what it printed)."""
    command, env = user_command(home, args)
    done = subprocess.run(command, env=env, cwd=home, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=300, check=False)
    return done.returncode, done.stdout


def ok(home, *args):
    status, out = run_as(home, *args)
    assert status == 0, f"{args}: {out}"
    return out


def everything(home):
    """Every path below the home: a folder, a link's target, or a file's mode and bytes."""
    found = {}
    for top, dirs, files in os.walk(home):
        for name in dirs + files:
            path = os.path.join(top, name)
            if os.path.islink(path):
                found[path] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                found[path] = "folder"
            else:
                found[path] = (oct(os.stat(path).st_mode & 0o777), pathlib.Path(path).read_bytes())
    return found


def difference(now, then):
    """The paths that differ, for a failure's message."""
    return sorted(path for path in set(now) | set(then) if now.get(path) != then.get(path))


def prefix_of(home):
    return home / ".local" / "opt" / "tarnwick"


def menu_entry(home):
    return home / ".local" / "share" / "applications" / f"{APP_ID}.desktop"


def user_folders(home):
    """Empty folders the user had before installing: they stay theirs."""
    for folder in (".local/share/applications", ".local/share/icons/hicolor", ".config/autostart"):
        (home / folder).mkdir(parents=True)
    give(home)


def earlier_install(home, half_done):
    """What the earlier install-user left: no manifest, the menu entry inside the tree as well;
    or, half-done, a program cut short and nothing else."""
    prefix = prefix_of(home)
    (prefix / "bin").mkdir(parents=True)
    program = (BUILD / "tarnwick").read_bytes()
    if half_done:
        (prefix / "bin" / "tarnwick").write_bytes(program[:4096])
    else:
        (prefix / "bin" / "tarnwick").write_bytes(program)
        for icon in (BUILD / "icons").rglob("tarnwick.png"):
            target = prefix / "share" / "icons" / icon.relative_to(BUILD / "icons")
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(icon, target)
        entry = f"[Desktop Entry]\nType=Application\nName=Tarnwick App\nIcon=tarnwick\nExec=tarnwick\n"
        (prefix / "share" / "applications").mkdir(parents=True)
        (prefix / "share" / "applications" / f"{APP_ID}.desktop").write_text(entry)
        menu_entry(home).parent.mkdir(parents=True, exist_ok=True)
        menu_entry(home).write_text(entry.replace("Exec=tarnwick", f'Exec="{prefix}/bin/tarnwick"'))
    (prefix / "bin" / "tarnwick").chmod(0o755)
    give(home)


def assert_complete(home):
    """The install as a whole: the program, its list of files, the menu entry naming it."""
    prefix = prefix_of(home)
    assert (prefix / "bin" / "tarnwick").read_bytes() == (BUILD / "tarnwick").read_bytes()
    listed = set((prefix / ".tarnwick-manifest").read_text().splitlines()[1:])
    there = {str(p.relative_to(prefix)) + ("/" if p.is_dir() else "") for p in prefix.rglob("*")} - {".tarnwick-manifest"}
    assert listed == there, listed ^ there
    assert (prefix / "share" / "tarnwick" / "identifier").read_text() == APP_ID + "\n"
    assert f"{prefix}/bin/tarnwick" in menu_entry(home).read_text()


def test_an_earlier_or_half_done_install_is_taken_over_and_removed_without_the_build():
    for half_done in (False, True):
        home = fresh_home()
        user_folders(home)
        before = everything(home)
        earlier_install(home, half_done)
        out = ok(home, INSTALL, BUILD)
        assert "Taking over the earlier install of Tarnwick" in out, out
        assert_complete(home)
        # No build named: what is needed is read from the install itself.
        ok(home, UNINSTALL)
        after = everything(home)
        # The earlier scripts recorded nothing of the folders they made: those stay, empty.
        made_before = {str(prefix_of(home).parent), str(home / ".local" / "opt")}
        assert {p: v for p, v in after.items() if p not in made_before} == before, (half_done, after)


def test_uninstall_removes_exactly_what_was_made_and_nothing_when_something_stands_in_the_way():
    home = fresh_home()
    user_folders(home)
    before = everything(home)
    ok(home, INSTALL, BUILD)
    assert_complete(home)
    prefix = prefix_of(home)
    # The login entry Open at Login writes, and the trees an interrupted update left, recorded
    # by the shell as it made them; beside them a user's own backup that fits the same pattern.
    (home / ".config" / "autostart" / f"{APP_ID}.desktop").write_text("[Desktop Entry]\n")
    shutil.copytree(prefix, prefix.parent / ".tarnwick.update-Ab12Cd", symlinks=True)
    (prefix.parent / ".tarnwick.update-made").write_text("tarnwick-update-made 1\n.tarnwick.update-Ab12Cd\n")
    shutil.copytree(prefix, prefix.parent / ".tarnwick.update-backup", symlinks=True)
    give(home)
    backup = {p: v for p, v in everything(home).items() if ".tarnwick.update-backup" in p}

    # A file of the user's inside the tree: refused, and nothing at all is removed.
    (prefix / "notes.txt").write_text("mine")
    give(home)
    standing = everything(home)
    # The build is named (the earlier form, still accepted), so this holds apart from needing it.
    status, out = run_as(home, UNINSTALL, BUILD)
    assert status != 0 and "notes.txt" in out, out
    assert everything(home) == standing

    (prefix / "notes.txt").unlink()
    ok(home, UNINSTALL, BUILD)
    assert everything(home) == {**before, str(prefix.parent): "folder", str(home / ".local" / "opt"): "folder",
                                **backup}, sorted(set(everything(home)) ^ set(before) ^ set(backup))
    # Installed from nothing, the folders the install made go too.
    home = fresh_home()
    before = everything(home)
    ok(home, INSTALL, BUILD)
    ok(home, UNINSTALL)
    assert everything(home) == before


def test_a_path_the_desktop_cannot_start_is_refused_before_anything_is_written():
    for character in ("%", "\\"):
        home = fresh_home(f"odd{character}name")
        before = everything(home)
        status, out = run_as(home, INSTALL, BUILD)
        assert status != 0, out
        lines = out.strip().splitlines()
        assert len(lines) == 1 and f"holds {character}," in lines[0], out
        assert everything(home) == before


def test_an_install_killed_at_any_moment_leaves_an_install_and_runs_again():
    home = fresh_home()
    before = everything(home)
    ok(home, INSTALL, BUILD)
    reference = everything(home)
    command, env = user_command(home, [INSTALL, BUILD])
    # How long one install over the last takes, so the kills fall all through it.
    started = time.monotonic()
    ok(home, INSTALL, BUILD)
    length = time.monotonic() - started
    chance = random.Random(os.environ.get("TARNWICK_E2E_SEED", "28"))
    for attempt in range(KILLS):
        fresh = attempt % 3 == 0
        if fresh:
            ok(home, UNINSTALL, BUILD)
            assert everything(home) == before, (attempt, difference(everything(home), before))
        proc = subprocess.Popen(command, env=env, cwd=home, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        try:
            proc.wait(timeout=chance.uniform(0.0, length * 1.1))
        except subprocess.TimeoutExpired:
            pass
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass  # it ended before this moment came
        proc.wait()
        prefix = prefix_of(home)
        # The old install or the new one, never a part of one; and no menu entry without one.
        if prefix.exists() or not fresh:
            assert (prefix / ".tarnwick-manifest").is_file(), (attempt, sorted(everything(home)))
            assert (prefix / "bin" / "tarnwick").read_bytes() == (BUILD / "tarnwick").read_bytes(), attempt
        else:
            assert not menu_entry(home).exists(), attempt
        if attempt % 2:
            ok(home, UNINSTALL, BUILD)
            assert everything(home) == before, (attempt, difference(everything(home), before))
        ok(home, INSTALL, BUILD)
        assert everything(home) == reference, (attempt, difference(everything(home), reference))


def test_the_start_up_clean_up_removes_only_the_trees_the_shell_recorded():
    # The shell runs as root here, like the other tests of the real binary.
    prefix = harness.fresh_folder("per-user") / "tarnwick"
    subprocess.run([str(INSTALL), str(BUILD), str(prefix)], check=True, stdout=subprocess.DEVNULL, timeout=300)
    recorded = prefix.parent / ".tarnwick.update-Ab12Cd"
    shutil.copytree(prefix, recorded, symlinks=True)
    (prefix.parent / ".tarnwick.update-made").write_text("tarnwick-update-made 1\n.tarnwick.update-Ab12Cd\n")
    # The user's: a backup and a copy of the install whose names fit the pattern.
    for name in (".tarnwick.update-backup", ".tarnwick.update-c0py00"):
        shutil.copytree(prefix, prefix.parent / name, symlinks=True)
    users = [prefix.parent / name / "bin" / "tarnwick" for name in (".tarnwick.update-backup", ".tarnwick.update-c0py00")]
    harness.BINARY = str(prefix / "bin" / "tarnwick")
    with harness.Tarnwick() as shell:
        # The record goes once the clean-up has taken everything it names; a user's tree going
        # is the fault this looks for, so that ends the wait as well.
        wait_until(lambda: not (prefix.parent / ".tarnwick.update-made").exists()
                   or not all(program.is_file() for program in users), "the clean-up to end")
        assert shell.alive(), shell.stderr()
    assert [program for program in users if not program.is_file()] == []
    assert not recorded.exists()


if __name__ == "__main__":
    try:
        main([test_an_earlier_or_half_done_install_is_taken_over_and_removed_without_the_build,
              test_uninstall_removes_exactly_what_was_made_and_nothing_when_something_stands_in_the_way,
              test_a_path_the_desktop_cannot_start_is_refused_before_anything_is_written,
              test_an_install_killed_at_any_moment_leaves_an_install_and_runs_again,
              test_the_start_up_clean_up_removes_only_the_trees_the_shell_recorded])
    finally:
        shutil.rmtree(HOMES, ignore_errors=True)
