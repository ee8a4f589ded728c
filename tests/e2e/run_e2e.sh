#!/usr/bin/env bash
# Runs one end-to-end test script against the real binary: its own virtual X server, its own
# session bus (without one the single-instance guard is silently off) and a fresh home, so no
# test sees another's windows, bus names, cookies or autostart entries.
#
#   run_e2e.sh tests/e2e/test_something.py
#
# Reads TARNWICK_BINARY (the shell to start) and TARNWICK_ARTIFACTS (where screenshots and logs
# go; a folder in the temporary home when unset).
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 <test script>" >&2
  exit 2
fi
script=$(realpath "$1")

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-e2e.XXXXXX")
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/cache" "$scratch/runtime"
chmod 700 "$scratch/runtime"

export HOME="$scratch/home"
export XDG_CONFIG_HOME="$scratch/config"
export XDG_DATA_HOME="$scratch/data"
export XDG_CACHE_HOME="$scratch/cache"
export XDG_RUNTIME_DIR="$scratch/runtime"
# GTK would start the accessibility bus for every process; the tests do not need it.
export NO_AT_BRIDGE=1
export TARNWICK_ARTIFACTS="${TARNWICK_ARTIFACTS:-$scratch/artifacts}"
mkdir -p "$TARNWICK_ARTIFACTS"
export PYTHONDONTWRITEBYTECODE=1
export PYTHONPATH="$(dirname "$(realpath "$0")")${PYTHONPATH:+:$PYTHONPATH}"

# The X server chooses a free display itself and writes its number once it accepts clients.
# (xvfb-run -a looks for a free number first and starts the server after, so two suites that
# start together can take the same number, and one test then talks to the other's server.)
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 300); do
  [ -s "$scratch/display" ] && break
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "Xvfb did not start:" >&2
    cat "$scratch/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -s "$scratch/display" ]; then
  echo "Xvfb gave no display within 30 s" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$scratch/display")"
unset XAUTHORITY

dbus-run-session -- python3 "$script"
