#!/usr/bin/env bash
# Page-call round-trip benchmark: the fixture app's page calls reportActivity N times in a row,
# each awaited before the next (page -> relay -> gate -> queue -> report_activity -> reply
# script -> page), against a bare WebKitGTK script message answered at once with
# evaluate_javascript (bench/bare_roundtrip.c), both timed in the page with performance.now(),
# in the same run; then the bare floor with the shell's relay and queue added one hop at a time;
# then what the gate costs per judged message (bench/gate_bench). Needs the build's application
# origin port (TARNWICK_FIXTURE_PORT, 8443 by default) and waits while someone else holds it. Not a test:
# it prints numbers and judges nothing.
#
#   bench/roundtrip.sh [build dir] [calls]      (defaults: build/dev, 10000)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath "${1:-$root/build/dev}")
calls=${2:-10000}
for bin in "$build/tarnwick" "$build/bench/bare_roundtrip"; do
  [ -x "$bin" ] || { echo "missing $bin: build first" >&2; exit 2; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-roundtrip.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/cache" "$scratch/runtime"
chmod 700 "$scratch/runtime"

export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime" NO_AT_BRIDGE=1
export TARNWICK_BINARY="$build/tarnwick" TARNWICK_BUILD_DIR="$build" TARNWICK_SOURCE_DIR="$root"
export TARNWICK_ARTIFACTS="$scratch/artifacts" PYTHONDONTWRITEBYTECODE=1
export PYTHONPATH="$root/tests/e2e${PYTHONPATH:+:$PYTHONPATH}"
# The fixture serves the origin this build compiled in.
port=$(sed -n 's/^TARNWICK_FIXTURE_PORT:STRING=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
export TARNWICK_FIXTURE_PORT="${port:-8443}"

xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- \
  python3 "$root/bench/roundtrip.py" "$build" "$calls" 2> >(grep -v -e '^dbus-daemon' -e SpiRegistry >&2)
