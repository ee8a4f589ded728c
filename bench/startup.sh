#!/usr/bin/env bash
# Start-up benchmark: exec -> the home page's `load` event as the fixture server sees it, and the
# memory (RSS and PSS) of every process of the program 2 s later, for the shell, the bare
# WebKitGTK window on the same URL with the same pinned certificate (bench/bare_webview.c, the
# floor) and, when installed (bench/setup), surf and Chromium in app mode. Alternating runs, first
# runs in a fresh home, warm runs in a reused one, all in a virtual X server with its own session
# bus. Needs the dev build's origin port (its TARNWICK_FIXTURE_PORT, 8443 by default) and the next
# one, and waits while someone else holds them. Not a test:
# it prints numbers and judges nothing. See bench/README.md.
#
#   bench/startup.sh [--build DIR] [--runs N] [--programs tarnwick,bare,surf,chromium]
#                    [--modes first,warm] [--breakdown] [--settle S] [--out FILE]
#   defaults: build/dev, 40 runs of each program in each mode
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export NO_AT_BRIDGE=1 PYTHONDONTWRITEBYTECODE=1
xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- \
  python3 "$root/bench/startup.py" "$@" 2> >(grep --line-buffered -v -e '^dbus-daemon' -e SpiRegistry >&2)
