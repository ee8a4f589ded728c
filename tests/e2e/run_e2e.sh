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
trap 'rm -rf "$scratch"' EXIT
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

xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- python3 "$script"
