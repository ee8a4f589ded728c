"""Desktop updates, end to end: a per-user install of the dev build checks its local release
feed, downloads a newer release that scripts/package made and signed with the build's dev key,
verifies it, asks the user, asks the page, replaces its own install directory and starts the new
program. Real binary, real HTTPS feed (the fixture certificate), real minisign signature."""

import base64
import json
import os
import pathlib
import subprocess

import harness
from fixture_client import default_build_dir
from harness import TrayHost, activate_menu_item, fresh_folder, main, skip, wait_for_window, wait_until
from navigation_support import Session, accept, boxes, no_box_for, press
from update_feed import FEED_PATH, TRICKLE_SECONDS, Feed, update_host

SOURCE_DIR = pathlib.Path(os.environ.get("TARNWICK_SOURCE_DIR") or pathlib.Path(__file__).resolve().parents[2])
BUILD_DIR = default_build_dir()
INSTALL_TITLE = "Install desktop update"
UPDATES_TITLE = "Tarnwick Updates"
KEPT_NOTICE = ("The new desktop version could not be started, so Tarnwick went back to the version installed before. "
               "Keep the current app open and use Desktop Support")
BUSY_NOTICE = ("An update operation is already pending, or a failed check is backing off. Open Support for the existing "
               "candidate, or try checking again later.")
ROOT_NOTICE = ("Desktop updates are not installed while Tarnwick runs as root. Start Tarnwick as the user who installed "
               "it to receive updates")
NEW_VERSION = "9.9.9"
# The first check comes this long after start instead of 60 s (honoured by dev builds only).
FIRST_CHECK_SECONDS = "2"
# The whole download's limit, and the slack the test allows above it.
TRANSFER_LIMIT_SECONDS = 30.0


def install_and_package(host):
    """A per-user install of this build, and a signed release of it announced as NEW_VERSION."""
    prefix = fresh_folder("per-user") / "tarnwick"
    subprocess.run([str(SOURCE_DIR / "scripts" / "install-user"), str(BUILD_DIR), str(prefix)], check=True,
                   stdout=subprocess.DEVNULL, timeout=120)
    release = fresh_folder("release")
    env = dict(os.environ, TARNWICK_RELEASE_VERSION=NEW_VERSION)
    subprocess.run([str(SOURCE_DIR / "scripts" / "package"), str(BUILD_DIR), str(BUILD_DIR / "update-key" / "key.sec"),
                    f"https://{host}", str(release)], check=True, stdout=subprocess.DEVNULL, env=env, timeout=300)
    return prefix, release


def exe_inode(pid):
    try:
        return os.stat(f"/proc/{pid}/exe").st_ino
    except OSError:
        return None


def need_key():
    """Skips the test unless this build made a dev update key to sign releases with (scripts/test
    installs minisign, so CI builds have one)."""
    if not (BUILD_DIR / "update-key" / "key.sec").is_file():
        skip("this build has no dev update key (minisign was missing at configure time)")


def need_root():
    if os.geteuid() != 0:
        skip("the shell does not run as root here")


class Prepared:
    """The install (the shell will run from it), the release and the feed's port. Root installs
    nothing; the tests run as root in CI, so a dev build is let through unless as_root is False."""

    def __init__(self, as_root=True):
        host = update_host()
        self.prefix, self.release = install_and_package(host)
        self.port = int(host.rpartition(":")[2])
        self.program = self.prefix / "bin" / "tarnwick"
        self.old_inode = self.program.stat().st_ino
        harness.BINARY = str(self.program)
        os.environ["TARNWICK_UPDATE_FIRST_CHECK_SECONDS"] = FIRST_CHECK_SECONDS
        if as_root:
            os.environ["TARNWICK_UPDATE_AS_ROOT"] = "1"
        else:
            os.environ.pop("TARNWICK_UPDATE_AS_ROOT", None)


def update_notices(shell):
    prefix = "tarnwick: update notice: "
    return [line[len(prefix):] for line in shell.stderr().splitlines() if line.startswith(prefix)]


def refused_before_download(p, expected, name):
    """The automatic check finds the release and, instead of downloading it, says once why it
    could not be installed; the install directory is left as it was."""
    before = sorted(str(path.relative_to(p.prefix)) for path in p.prefix.rglob("*"))
    with Feed(p.port, p.release, "latest.json") as feed, Session() as s:
        feed.ready.set()
        box = wait_until(lambda: boxes(UPDATES_TITLE), "the notice that the update cannot be installed")
        notices = wait_until(lambda: update_notices(s.shell), "the notice's text in the log")
        harness.screenshot(f"update-refused-{name}")
        assert notices == [expected], notices
        assert feed.requests == [FEED_PATH], feed.requests
        accept_notice(box[0])
        assert s.shell.alive(), s.shell.stderr()
    assert sorted(str(path.relative_to(p.prefix)) for path in p.prefix.rglob("*")) == before
    assert p.program.stat().st_ino == p.old_inode


def accept_notice(window):
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], check=False, timeout=20)
    subprocess.run(["xdotool", "key", "Return"], check=True, timeout=20)
    wait_until(lambda: not boxes(UPDATES_TITLE), "the notice to close")


def test_a_tampered_archive_is_never_offered_nor_installed():
    need_key()
    p = Prepared()
    prefix, release, port, program, old_inode = p.prefix, p.release, p.port, p.program, p.old_inode
    archive = next(release.glob("*.tar.gz"))
    data = bytearray(archive.read_bytes())
    data[len(data) // 2] ^= 0x01
    archive.write_bytes(bytes(data))
    with Feed(port, release, "latest.json") as feed, Session() as s:
        feed.ready.set()
        wait_until(lambda: any(path.endswith(".tar.gz") for path in feed.requests), "the archive download")
        no_box_for(INSTALL_TITLE, 5.0)
        assert program.stat().st_ino == old_inode
        assert exe_inode(s.shell.pid) == old_inode
        assert s.shell.alive(), s.shell.stderr()


def test_a_verified_update_installs_and_the_new_program_starts():
    need_key()
    p = Prepared()
    prefix, release, port, program, old_inode = p.prefix, p.release, p.port, p.program, p.old_inode
    with Feed(port, release, "latest.json") as feed, Session() as s:
        # The page has connected with a settled report: the held check may now answer.
        feed.ready.set()
        box = wait_until(lambda: boxes(INSTALL_TITLE), "the install box after the verified download", timeout=120)
        archives = [path for path in feed.requests if path.endswith(".tar.gz")]
        assert feed.requests[0] == FEED_PATH and len(archives) == 1, feed.requests
        assert exe_inode(s.shell.pid) == old_inode
        harness.screenshot("update-install-box")

        accept(box[0])
        s.fx.wait_for(kind="challenge", loadId=s.load_id)
        # The page approves (it is settled); the install replaces the directory and the same
        # process runs the new program file.
        wait_until(lambda: program.is_file() and program.stat().st_ino != old_inode, "the new program file")
        new_inode = program.stat().st_ino
        wait_until(lambda: exe_inode(s.shell.pid) == new_inode, "the shell to run the new program")
        wait_for_window("Tarnwick")
        s.fx.wait_for(kind="load", role="app", isTop=True, predicate=lambda r: r["loadId"] != s.load_id, timeout=60)
        assert s.shell.alive(), s.shell.stderr()
        # The replaced tree stayed beside the new one until the new program had started, which
        # then removed it.
        wait_until(lambda: not [entry for entry in prefix.parent.iterdir() if entry.name.startswith(".tarnwick.update-")],
                   "the replaced tree to be removed")
        assert not (prefix / "bin" / "other-tool").exists()
        assert (prefix / ".tarnwick-manifest").is_file()


def spoil_program(release):
    """The release again, with a program file that passes every check of the installer (a
    regular, executable file) but cannot be started: its interpreter does not exist. Signed
    again with the build's key, so only the start can fail."""
    archive = next(release.glob("*.tar.gz"))
    tree = fresh_folder("spoiled")
    subprocess.run(["tar", "-C", str(tree), "-xzf", str(archive)], check=True, timeout=60)
    program = tree / "bin" / "tarnwick"
    program.write_text("#!/nonexistent/interpreter\n")
    program.chmod(0o755)
    subprocess.run(["tar", "-C", str(tree), "--owner=0", "--group=0", "--numeric-owner", "-czf", str(archive), "."],
                   check=True, timeout=60)
    signature = archive.with_name(archive.name + ".minisig")
    signature.unlink()
    subprocess.run(["minisign", "-S", "-s", str(BUILD_DIR / "update-key" / "key.sec"), "-m", str(archive), "-x",
                    str(signature), "-t", f"version:{NEW_VERSION}\tfile:{archive.name}"],
                   check=True, stdout=subprocess.DEVNULL, timeout=60)
    document = json.loads((release / "latest.json").read_text())
    for entry in document["platforms"].values():
        entry["signature"] = base64.b64encode(signature.read_bytes()).decode()
    (release / "latest.json").write_text(json.dumps(document))


def test_a_new_program_that_cannot_start_gives_back_the_old_one():
    need_key()
    p = Prepared()
    spoil_program(p.release)
    with Feed(p.port, p.release, "latest.json") as feed, Session() as s:
        feed.ready.set()
        box = wait_until(lambda: boxes(INSTALL_TITLE), "the install box after the verified download", timeout=120)
        accept(box[0])
        s.fx.wait_for(kind="challenge", loadId=s.load_id)
        # The exec of the new program fails: the old tree goes back in its place, and the same
        # process starts the old program again, which says what happened.
        wait_until(lambda: KEPT_NOTICE in update_notices(s.shell), "the notice that the old version was kept")
        wait_until(lambda: boxes(UPDATES_TITLE), "the notice's box")
        harness.screenshot("update-kept-old-version")
        assert p.program.stat().st_ino == p.old_inode
        assert p.program.read_bytes().startswith(b"\x7fELF")
        assert exe_inode(s.shell.pid) == p.old_inode
        assert s.shell.alive(), s.shell.stderr()
        # The tree that could not start was left beside the install; the start removed it.
        wait_until(lambda: not [entry for entry in p.prefix.parent.iterdir()
                                if entry.name.startswith(".tarnwick.update-")], "the spoiled tree to be removed")


def foreign_file_notice(prefix, other):
    return (f"Desktop updates cannot be installed into {prefix}: it holds {other}, which is not one of Tarnwick's own "
            "files, and an update replaces the whole directory. Move that file elsewhere, or install Tarnwick into an "
            "empty directory of its own with scripts/install-user")


def test_an_install_directory_holding_other_files_is_never_replaced():
    need_key()
    p = Prepared()
    other = p.prefix / "bin" / "other-tool"
    other.write_text("someone else's program")
    refused_before_download(p, foreign_file_notice(p.prefix, other), "foreign-file")
    assert other.read_text() == "someone else's program"


def answer_notice(shell, count, text, screenshot=None):
    """Waits for update notice number count, checks that it says text, and closes its box."""
    box = wait_until(lambda: boxes(UPDATES_TITLE), f"the update notice {text!r}")
    notices = wait_until(lambda: update_notices(shell)[count - 1:] or None, "the notice's text in the log")
    assert notices == [text], update_notices(shell)
    if screenshot:
        harness.screenshot(screenshot)
    accept_notice(box[0])


def test_a_refusal_the_user_fixes_is_judged_again_by_check_for_updates():
    need_key()
    p = Prepared()
    other = p.prefix / "bin" / "other-tool"
    other.write_text("someone else's program")
    refusal = foreign_file_notice(p.prefix, other)
    with Feed(p.port, p.release, "latest.json") as feed, Session() as s:
        feed.ready.set()
        answer_notice(s.shell, 1, refusal)
        # Asked while the file is still there: the reason as it stands, not "already pending".
        activate_menu_item("updates")
        answer_notice(s.shell, 2, refusal, screenshot="update-refusal-said-again")
        # The user moves the file away and asks again: the update found before goes on.
        other.rename(fresh_folder("moved-away") / "other-tool")
        activate_menu_item("updates")
        box = wait_until(lambda: boxes(INSTALL_TITLE), "the install box after the verified download", timeout=120)
        assert len(update_notices(s.shell)) == 2, update_notices(s.shell)
        archives = [path for path in feed.requests if path.endswith(".tar.gz")]
        assert feed.requests.count(FEED_PATH) == 1 and len(archives) == 1, feed.requests
        accept(box[0])
        s.fx.wait_for(kind="challenge", loadId=s.load_id)
        wait_until(lambda: p.program.is_file() and p.program.stat().st_ino != p.old_inode, "the new program file")
        new_inode = p.program.stat().st_ino
        wait_until(lambda: exe_inode(s.shell.pid) == new_inode, "the shell to run the new program")
        assert s.shell.alive(), s.shell.stderr()


def test_as_root_check_for_updates_says_why_nothing_is_installed():
    need_key()
    need_root()
    p = Prepared(as_root=False)
    with Feed(p.port, p.release, "latest.json") as feed, Session() as s:
        feed.ready.set()
        answer_notice(s.shell, 1, ROOT_NOTICE)
        activate_menu_item("updates")
        answer_notice(s.shell, 2, ROOT_NOTICE)
        assert BUSY_NOTICE not in update_notices(s.shell)
        assert feed.requests == [FEED_PATH], feed.requests
        assert s.shell.alive(), s.shell.stderr()


def test_a_fifo_for_a_manifest_holds_neither_the_update_nor_quit():
    need_key()
    p = Prepared()
    manifest = p.prefix / ".tarnwick-manifest"
    manifest.unlink()
    os.mkfifo(manifest)
    with Feed(p.port, p.release, "latest.json") as feed, Session() as s:
        feed.ready.set()
        # The update task reads the manifest where it used to wait for a writer for good, with
        # the transfer mark set: it now says why it stops, and holds nothing.
        answer_notice(s.shell, 1, f"Desktop updates cannot be installed into {p.prefix}: it could not be read "
                                  "completely")
        assert feed.requests == [FEED_PATH], feed.requests
        press(s.window, "ctrl+q")
        status = s.shell.wait_exit(timeout=15)
        assert status == 0, (status, s.shell.stderr())
    assert p.program.stat().st_ino == p.old_inode


def resident_megabytes(pid):
    try:
        for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) // 1024
    except OSError:
        pass
    return 0


def test_a_journal_linked_to_dev_zero_is_not_read():
    prefix = fresh_folder("per-user") / "tarnwick"
    subprocess.run([str(SOURCE_DIR / "scripts" / "install-user"), str(BUILD_DIR), str(prefix)], check=True,
                   stdout=subprocess.DEVNULL, timeout=120)
    harness.BINARY = str(prefix / "bin" / "tarnwick")
    journal = prefix.parent / ".tarnwick.update-journal"
    journal.symlink_to("/dev/zero")

    def journal_dropped(shell):
        # A read without bound grows by gigabytes a second: stop it long before the machine suffers.
        megabytes = resident_megabytes(shell.pid)
        assert megabytes < 1024, f"the shell holds {megabytes} MB"
        return not os.path.lexists(journal)

    with Session() as s:
        # The start-up clean-up refuses the link (the install is in place, so it has nothing to
        # say) and removes it, without reading what it points to.
        wait_until(lambda: journal_dropped(s.shell), "the clean-up to drop the journal")
        assert s.shell.alive(), s.shell.stderr()
    assert (prefix / "bin" / "tarnwick").is_file()


def test_started_from_the_moved_aside_tree_the_shell_names_the_install():
    """A kill between the two renames of an install (a file system without an atomic exchange)
    left no install directory; the way back is to start the tree moved aside once. That start
    puts it back in place, and from then on the program it names is the install's."""
    need_key()
    p = Prepared()
    aside = p.prefix.parent / ".tarnwick.update-Ab12Cd"
    p.prefix.rename(aside)
    (p.prefix.parent / ".tarnwick.update-journal").write_text(".tarnwick.update-Zz99Yy\n.tarnwick.update-Ab12Cd\n")
    harness.BINARY = str(aside / "bin" / "tarnwick")
    autostart = pathlib.Path(os.environ["XDG_CONFIG_HOME"]) / "autostart"
    with TrayHost() as tray, Feed(p.port, p.release, "latest.json") as feed, Session() as s:
        assert p.program.is_file() and not aside.exists()
        tray.wait_for_item()
        tray.click("Open at Login")
        entry = wait_until(lambda: list(autostart.glob("*.desktop")) if autostart.is_dir() else None,
                           "the login entry")[0]
        exec_line = next(line for line in entry.read_text().splitlines() if line.startswith("Exec="))
        assert str(p.program) in exec_line and ".tarnwick.update-" not in exec_line, exec_line
        # The next update restarts into the install's new program, not into a path that is gone.
        feed.ready.set()
        box = wait_until(lambda: boxes(INSTALL_TITLE), "the install box after the verified download", timeout=120)
        accept(box[0])
        s.fx.wait_for(kind="challenge", loadId=s.load_id)
        wait_until(lambda: p.program.is_file() and p.program.stat().st_ino != p.old_inode, "the new program file")
        new_inode = p.program.stat().st_ino
        wait_until(lambda: exe_inode(s.shell.pid) == new_inode, "the shell to run the new program")
        wait_for_window("Tarnwick")
        assert KEPT_NOTICE not in update_notices(s.shell), update_notices(s.shell)
        assert s.shell.alive(), s.shell.stderr()


def test_an_install_without_a_manifest_is_refused_and_the_named_command_takes_it_over():
    need_key()
    p = Prepared()
    # As the earlier install-user left it: no list of the shell's own files.
    (p.prefix / ".tarnwick-manifest").unlink()
    refused_before_download(
        p, f"Desktop updates cannot be installed into {p.prefix}: it has no list of Tarnwick's own files, so "
        "replacing it could delete other files. Install Tarnwick again with scripts/install-user, which takes over "
        "an earlier install in that directory", "no-manifest")
    done = subprocess.run([str(SOURCE_DIR / "scripts" / "install-user"), str(BUILD_DIR), str(p.prefix)],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300, check=False)
    assert done.returncode == 0 and "Taking over the earlier install" in done.stdout, done.stdout
    assert (p.prefix / ".tarnwick-manifest").is_file()


def test_a_read_only_install_downloads_nothing():
    need_key()
    p = Prepared()
    # Root may write anywhere but into an immutable directory, so CI (root) makes one.
    if os.geteuid() == 0:
        if subprocess.run(["chattr", "+i", str(p.prefix)], stderr=subprocess.DEVNULL).returncode != 0:
            skip("this file system has no immutable directories")
    else:
        p.prefix.chmod(0o555)
    try:
        refused_before_download(
            p, f"Desktop updates cannot be installed into {p.prefix}: this user may not change it. Install Tarnwick "
            "into a directory of your own with scripts/install-user to receive updates", "read-only")
    finally:
        if os.geteuid() == 0:
            subprocess.run(["chattr", "-i", str(p.prefix)], check=True)
        else:
            p.prefix.chmod(0o755)


def test_root_installs_nothing():
    need_key()
    need_root()
    refused_before_download(
        Prepared(as_root=False), "Desktop updates are not installed while Tarnwick runs as root. Start Tarnwick as "
        "the user who installed it to receive updates", "root")


def test_a_trickling_download_ends_at_its_total_limit_and_quit_works_again():
    need_key()
    p = Prepared()
    with Feed(p.port, p.release, "latest.json", trickle=True) as feed, Session() as s:
        feed.ready.set()
        wait_until(lambda: any(path.endswith(".tar.gz") for path in feed.requests), "the archive download")
        wait_until(lambda: feed.archive_seconds is not None, "the client to give the download up",
                   timeout=TRANSFER_LIMIT_SECONDS + 2 * TRICKLE_SECONDS)
        # Given up at the total limit, not by the no-data limit (a byte came every 10 s) nor at
        # the end of the body (which would take hours at this pace).
        assert TRANSFER_LIMIT_SECONDS - 2 <= feed.archive_seconds <= TRANSFER_LIMIT_SECONDS + TRICKLE_SECONDS, \
            feed.archive_seconds
        no_box_for(INSTALL_TITLE, 1.0)
        # Nothing holds Quit any more: the settled page approves and the shell ends.
        press(s.window, "ctrl+q")
        status = s.shell.wait_exit(timeout=15)
        assert status == 0, (status, s.shell.stderr())


if __name__ == "__main__":
    main([test_a_tampered_archive_is_never_offered_nor_installed,
          test_a_trickling_download_ends_at_its_total_limit_and_quit_works_again,
          test_a_verified_update_installs_and_the_new_program_starts,
          test_a_new_program_that_cannot_start_gives_back_the_old_one,
          test_an_install_directory_holding_other_files_is_never_replaced,
          test_an_install_without_a_manifest_is_refused_and_the_named_command_takes_it_over,
          test_a_read_only_install_downloads_nothing,
          test_root_installs_nothing,
          test_a_refusal_the_user_fixes_is_judged_again_by_check_for_updates,
          test_as_root_check_for_updates_says_why_nothing_is_installed,
          test_a_fifo_for_a_manifest_holds_neither_the_update_nor_quit,
          test_a_journal_linked_to_dev_zero_is_not_read,
          test_started_from_the_moved_aside_tree_the_shell_names_the_install])
