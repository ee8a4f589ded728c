#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded number of runs, starting from a copy of its seed
# corpus so the checked-in seeds are never rewritten by the run.
set -euo pipefail
target=$1 seeds=$2 work=$3 runs=$4
rm -rf "$work"
mkdir -p "$work"
if [ -d "$seeds" ]; then cp -a "$seeds"/. "$work"/; fi
exec "$target" -runs="$runs" -max_len=4096 -timeout=10 "$work"
