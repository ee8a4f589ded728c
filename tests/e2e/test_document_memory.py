"""Document windows give their memory back: a page that opens a written document window from a
real click and closes it again, over and over, leaves the shell and its web process about as
large after 200 windows as after 20."""

import os
import pathlib
import time

from harness import group_members, main, wait_until, xdotool
from navigation_support import Session, boxes, click, document_windows

# 20 KB of document text, as a generated quote or invoice writes.
TEXT = ("Quote line " * 1900)[:20000]
WARM_UP = 20
CYCLES = 200
# Growth allowed from the 20th to the 200th window, in KiB. A web process that kept what each
# composited window had painted grew by about a megabyte a window (180 MB in all). What stays
# now is freed memory the allocators keep (glibc's malloc_trim gives it back): a few megabytes
# in the web process, about 3 MB in the shell.
SHELL_SLACK_KIB = 6 * 1024
WEB_SLACK_KIB = 12 * 1024


def rss_kib(pid):
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def web_processes(shell):
    found = []
    for pid in group_members(shell.pid):
        try:
            name = pathlib.Path(f"/proc/{pid}/comm").read_text().strip()
        except OSError:
            continue
        if name.startswith("WebKitWebProces"):
            found.append(pid)
    return found


def memory(shell):
    return rss_kib(shell.pid), sum(rss_kib(pid) for pid in web_processes(shell))


def cycle(s, number):
    since = s.fx.mark()
    if number == 1:
        click(s, "document-opener")
    else:
        # The pointer is still on the button (moving it there again with --sync would wait
        # for a motion that never comes).
        xdotool("click", "1")
    opened = s.fx.wait_for(kind="document-opened", since=since)
    assert opened["returnedWindow"], (number, opened)
    wait_until(document_windows, f"window {number} on the screen", timeout=20)
    # The page closes its window; once it has left the screen the shell no longer counts it.
    assert s.run("document-close")["ok"]
    wait_until(lambda: not document_windows(), f"window {number} to leave the screen", timeout=20)


def test_document_windows_do_not_accumulate_memory():
    # The first update check loads the HTTP and TLS libraries, a few megabytes the shell keeps:
    # made at once, it lands before the first measurement instead of in the middle.
    os.environ["TARNWICK_UPDATE_FIRST_CHECK_SECONDS"] = "1"
    with Session() as s:
        ack = s.run("open-document", kind="blank", text=TEXT)
        assert ack["ok"], ack
        start = time.monotonic()
        for number in range(1, WARM_UP + 1):
            cycle(s, number)
        warm = memory(s.shell)
        print(f"after {WARM_UP}: {warm} at {time.monotonic() - start:.0f} s", flush=True)
        for number in range(WARM_UP + 1, CYCLES + 1):
            cycle(s, number)
            if number % 45 == 0:
                print(f"after {number}: {memory(s.shell)} at {time.monotonic() - start:.0f} s", flush=True)
        after = memory(s.shell)
        print(f"shell {warm[0]} -> {after[0]} KiB, web process {warm[1]} -> {after[1]} KiB", flush=True)
        assert web_processes(s.shell), "no web process found"
        assert after[0] - warm[0] < SHELL_SLACK_KIB, (warm, after)
        assert after[1] - warm[1] < WEB_SLACK_KIB, (warm, after)
        # Nothing was refused on the way (a window left counted would make the fourth refused).
        assert not boxes("Tarnwick")


if __name__ == "__main__":
    main([test_document_windows_do_not_accumulate_memory])
