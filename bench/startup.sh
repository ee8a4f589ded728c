#!/usr/bin/env bash
# Start-up benchmark: how long from exec until the main window is mapped, and how much memory all
# processes of the run hold (the program plus WebKit's helpers) 2 s later. Measures the shell and
# the bare webview (bench/bare_webview.c, the floor) in alternating runs, in a virtual X server
# with its own session bus and a fresh home per run. Not a test: it prints numbers and judges
# nothing.
#
#   bench/startup.sh [build dir] [runs]      (defaults: build/dev, 10)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath "${1:-$root/build/dev}")
runs=${2:-10}
shell_bin="$build/tarnwick"
bare_bin="$build/bench/bare_webview"
for bin in "$shell_bin" "$bare_bin"; do
  [ -x "$bin" ] || { echo "missing $bin: build first" >&2; exit 2; }
done

if [ -z "${TARNWICK_BENCH_INSIDE:-}" ]; then
  exec env TARNWICK_BENCH_INSIDE=1 NO_AT_BRIDGE=1 \
    xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- "$0" "$build" "$runs"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-bench.XXXXXX")
results="$scratch/results.tsv"
current=""
cleanup() {
  [ -n "$current" ] && stop_run "$current"
  rm -rf "$scratch"
}
trap cleanup EXIT

now_ns() { date +%s%N; }

# Every live process of a run: its process group plus anything descended from it.
run_pids() {
  local leader=$1
  ps -e -o pid=,ppid=,pgid=,stat= | awk -v leader="$leader" '
    $4 !~ /^Z/ { pid[$1] = $2; group[$1] = $3 }
    END {
      keep[leader] = 1
      changed = 1
      while (changed) {
        changed = 0
        for (p in pid) if (!(p in keep) && (group[p] == leader || (pid[p] in keep))) { keep[p] = 1; changed = 1 }
      }
      for (p in keep) if (p in pid) print p
    }'
}

rss_kib() {
  local total=0 pid kib
  for pid in "$@"; do
    kib=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    total=$((total + ${kib:-0}))
  done
  echo "$total"
}

stop_run() {
  local leader=$1 pids
  pids=$(run_pids "$leader")
  kill -TERM "$leader" 2>/dev/null || true
  for _ in $(seq 1 100); do
    kill -0 "$leader" 2>/dev/null || break
    sleep 0.1
  done
  # shellcheck disable=SC2086
  kill -KILL -- -"$leader" $pids 2>/dev/null || true
  wait "$leader" 2>/dev/null || true
}

one_run() {
  local name=$1 title=$2 bin=$3
  local home="$scratch/home-$name-$4"
  mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime"
  chmod 700 "$home/runtime"
  local start end pid
  start=$(now_ns)
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
    XDG_RUNTIME_DIR=$home/runtime setsid "$bin" >/dev/null 2>&1 &
  pid=$!
  current=$pid
  local deadline=$((start + 60000000000))
  until xdotool search --onlyvisible --name "^${title}\$" >/dev/null 2>&1; do
    if [ "$(now_ns)" -gt "$deadline" ] || ! kill -0 "$pid" 2>/dev/null; then
      echo "$name run $4: no mapped window" >&2
      stop_run "$pid"; current=""
      return 1
    fi
    sleep 0.005
  done
  end=$(now_ns)
  sleep 2
  local rss
  # shellcheck disable=SC2046
  rss=$(rss_kib $(run_pids "$pid"))
  stop_run "$pid"
  current=""
  printf '%s\t%s\t%s\n' "$name" $(((end - start) / 1000)) "$rss" >> "$results"
}

echo "runs: $runs each, alternating; shell: $shell_bin"
for i in $(seq 1 "$runs"); do
  one_run tarnwick Tarnwick "$shell_bin" "$i"
  one_run bare "Bare WebView" "$bare_bin" "$i"
done

python3 - "$results" <<'EOF'
import statistics
import sys

rows = [line.split("\t") for line in open(sys.argv[1]).read().splitlines() if line]
data = {}
for name, micros, kib in rows:
    data.setdefault(name, {"ms": [], "mib": []})
    data[name]["ms"].append(int(micros) / 1000)
    data[name]["mib"].append(int(kib) / 1024)

def summary(values):
    return statistics.median(values), min(values), max(values)

print(f"{'':14}{'exec to mapped (ms)':>34}{'RSS of all processes 2 s later (MiB)':>44}")
print(f"{'':14}{'median':>10}{'min':>8}{'max':>8}{'spread':>8}{'median':>14}{'min':>10}{'max':>10}{'spread':>10}")
medians = {}
for name in ("tarnwick", "bare"):
    if name not in data:
        continue
    ms, mib = summary(data[name]["ms"]), summary(data[name]["mib"])
    medians[name] = (ms[0], mib[0])
    print(f"{name:14}{ms[0]:10.1f}{ms[1]:8.1f}{ms[2]:8.1f}{ms[2] - ms[1]:8.1f}"
          f"{mib[0]:14.1f}{mib[1]:10.1f}{mib[2]:10.1f}{mib[2] - mib[1]:10.1f}")
if len(medians) == 2:
    print(f"ratio tarnwick/bare (medians): start-up {medians['tarnwick'][0] / medians['bare'][0]:.2f}, "
          f"RSS {medians['tarnwick'][1] / medians['bare'][1]:.2f}")
EOF
