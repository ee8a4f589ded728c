"""The measuring half of bench/startup.sh (run it through that script: it needs the virtual X
server and the session bus the script makes).

Times exec -> the home page's `load` event as the fixture server sees it: the page's load beacon
(serve.py --load-beacon) carries the Date.now() of the load event, the same system clock this
script stamps exec with, and its arrival time. Each program runs in alternating, rotated order, first
runs in a fresh home and warm runs in a home reused from an unmeasured priming run; then what every
process of the program (the web, network and GPU helpers included) holds 2 s after the load. With --breakdown, each run also
gets the outside timestamps in between (window mapped, first connection, first request, the page's
own navigation timing). Prints medians, spread and ratios to the bare WebKitGTK window, and keeps
every run as JSON lines. Not a test: it judges nothing.
"""

import argparse
import base64
import hashlib
import json
import os
import pathlib
import random
import re
import shutil
import signal
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from fixture_client import port_free  # noqa: E402

# The dev build's compiled origin (its TARNWICK_FIXTURE_PORT), set by main(): every program
# loads the same URL.
PORT, CROSS_PORT = 8443, 8444
HOME_URL = f"https://localhost:{PORT}/dashboard"
MARK = re.compile(r"^tarnwick-mark (\d+\.\d+) (.+)$")
LOAD_TIMEOUT = 60.0
STOP_TIMEOUT = 5.0
POLL = 0.005


# ---- programs ------------------------------------------------------------------------------------

def spki_hash(cert):
    """Base64 SHA-256 of the certificate's public key, as Chromium's SPKI allow-list wants it."""
    der = ssl.PEM_cert_to_DER_cert(cert.read_text())
    key = subprocess.run(["openssl", "x509", "-inform", "DER", "-noout", "-pubkey"], input=der,
                         stdout=subprocess.PIPE, check=True).stdout
    spki = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "DER"], input=key,
                          stdout=subprocess.PIPE, check=True).stdout
    return base64.b64encode(hashlib.sha256(spki).digest()).decode()


def use_build_port(build):
    """Point PORT, CROSS_PORT and HOME_URL at the origin the build compiled in."""
    global PORT, CROSS_PORT, HOME_URL
    cache = build / "CMakeCache.txt"
    found = re.search(r"^TARNWICK_FIXTURE_PORT:STRING=(\d+)$", cache.read_text(), re.M) if cache.exists() else None
    PORT = int(found.group(1)) if found else 8443
    CROSS_PORT = PORT + 1
    HOME_URL = f"https://localhost:{PORT}/dashboard"


def read_marks(log, offset, start):
    """The program's own start-up marks (TARNWICK_MARKS=1) in its log since offset: the first time
    of each, in ms after exec."""
    marks = {}
    with open(log, "rb") as f:
        f.seek(offset)
        for line in f.read().decode(errors="replace").splitlines():
            found = MARK.match(line)
            if found and found.group(2) not in marks:
                marks[found.group(2)] = (float(found.group(1)) - start) * 1000
    return marks


def programs(build, wanted):
    """name -> function(home) giving the command line; only programs that are installed."""
    cert = build / "fixture-tls" / "cert.pem"
    found = {
        "tarnwick": (build / "tarnwick").exists() and (lambda home: [str(build / "tarnwick")]),
        "bare": (build / "bench" / "bare_webview").exists()
        and (lambda home: [str(build / "bench" / "bare_webview"), HOME_URL, str(cert)]),
        # -t: no strict TLS, the only way surf loads a certificate it does not know.
        "surf": shutil.which("surf") and (lambda home: ["surf", "-t", HOME_URL]),
    }
    chromium = shutil.which("chromium")
    if chromium:
        spki = spki_hash(cert)
        # The SPKI allow-list only counts with an explicit profile folder. Root needs --no-sandbox.
        extra = ["--no-sandbox"] if os.geteuid() == 0 else []
        found["chromium"] = lambda home: [
            chromium, f"--app={HOME_URL}", f"--user-data-dir={home}/chromium-profile", "--no-first-run",
            "--no-default-browser-check", "--password-store=basic", "--window-size=1440,900",
            f"--ignore-certificate-errors-spki-list={spki}", *extra]
    missing = [name for name in wanted if not found.get(name)]
    for name in missing:
        hint = "build it first" if name in ("tarnwick", "bare") else "run bench/setup to install it"
        print(f"skipping {name}: not found ({hint})", file=sys.stderr)
    return {name: found[name] for name in wanted if found.get(name)}


# ---- the fixture server ------------------------------------------------------------------------

class Fixture:
    """serve.py on the dev origin, logging requests and load beacons to files we tail."""

    def __init__(self, build, scratch):
        self.records = scratch / "records.jsonl"
        self.requests = scratch / "requests.jsonl"
        ready = scratch / "ready.json"
        deadline = time.monotonic() + 900
        while not (port_free(PORT) and port_free(CROSS_PORT)):
            if time.monotonic() > deadline:
                raise SystemExit(f"ports {PORT} and {CROSS_PORT} stayed taken")
            time.sleep(0.5)  # someone else's run holds the dev origin: wait for it
        self.log = open(scratch / "serve.log", "wb")
        self.proc = subprocess.Popen(
            [sys.executable, str(ROOT / "tests" / "fixtures" / "serve.py"), "--build-dir", str(build),
             "--port", str(PORT), "--cross-port", str(CROSS_PORT), "--record", str(self.records),
             "--request-log", str(self.requests), "--load-beacon", "--ready-file", str(ready)],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        while not ready.exists():
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise SystemExit(f"the fixture server did not start: {(scratch / 'serve.log').read_text()}")
            time.sleep(0.05)
        self.records.touch()
        self.requests.touch()

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


class Tail:
    """The JSON lines a file gained since it was opened."""

    def __init__(self, path):
        self.path = path
        self.offset = path.stat().st_size
        self.partial = b""

    def read(self):
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            data = f.read()
        self.offset += len(data)
        data = self.partial + data
        lines = data.split(b"\n")
        self.partial = lines.pop()
        return [json.loads(line) for line in lines if line.strip()]


# ---- windows (only with --breakdown) ---------------------------------------------------------------

class MapWatch:
    """Every window mapped on the screen, with the time we heard of it: one long-lived xev on the
    root window, so watching costs nothing per run (no polling processes)."""

    def __init__(self):
        self.events = []
        self.lock = threading.Lock()
        self.proc = subprocess.Popen(["stdbuf", "-oL", "xev", "-root", "-event", "substructure"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        pattern = re.compile(r"MapNotify event.* window (0x[0-9a-f]+), override (YES|NO)")
        for line in self.proc.stdout:
            pending = line if "MapNotify" in line else None
            if pending is None:
                continue
            stamp = time.time()
            following = next(self.proc.stdout, "")  # xev prints the window on the next line
            match = pattern.search(pending.strip() + " " + following.strip())
            if match and match.group(2) == "NO":
                with self.lock:
                    self.events.append((stamp, match.group(1)))

    def first_mapped(self, since, pids):
        """When the first window of one of pids was mapped after `since`, or None."""
        with self.lock:
            events = [e for e in self.events if e[0] >= since]
        for stamp, window in events:
            found = subprocess.run(["xprop", "-id", window, "_NET_WM_PID"], stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True).stdout
            pid = found.rpartition("=")[2].strip()
            if pid.isdigit() and int(pid) in pids:
                return stamp
        return None

    def stop(self):
        self.proc.kill()
        self.proc.wait()


# ---- processes and memory ---------------------------------------------------------------------------

def process_table():
    """pid -> (parent, session) of every live process (read after the timed part of a run)."""
    listed = subprocess.run(["ps", "-e", "-o", "pid=,ppid=,sid=,stat="], stdout=subprocess.PIPE, text=True,
                            check=True).stdout
    table = {}
    for line in listed.splitlines():
        pid, parent, session, state = line.split()[:4]
        if not state.startswith("Z"):
            table[int(pid)] = (int(parent), int(session))
    return table


def run_pids(leader):
    """The program's live processes: its session (it was started in a new one) and every
    descendant, wherever they moved."""
    table = process_table()
    keep = {pid for pid, (_, session) in table.items() if session == leader}
    keep.add(leader)
    changed = True
    while changed:
        changed = False
        for pid, (parent, _) in table.items():
            if pid not in keep and parent in keep:
                keep.add(pid)
                changed = True
    return {pid for pid in keep if pid in table}


def memory_kib(pids):
    """RSS and PSS summed over pids, in KiB."""
    rss = pss = 0
    for pid in pids:
        try:
            for line in pathlib.Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Rss:"):
                    rss += int(line.split()[1])
                elif line.startswith("Pss:"):
                    pss += int(line.split()[1])
        except (OSError, ValueError):
            pass
    return rss, pss


def stop_program(proc):
    """SIGTERM and a short wait (a warm home should be left as a user's quit leaves it), then
    SIGKILL for whatever of the run still lives."""
    pids = run_pids(proc.pid)
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=STOP_TIMEOUT)
    except subprocess.TimeoutExpired:
        pass
    pids |= run_pids(proc.pid) if proc.poll() is None else set()
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    if proc.poll() is None:
        proc.wait()
    deadline = time.monotonic() + STOP_TIMEOUT
    while any(pathlib.Path(f"/proc/{pid}").exists() for pid in pids) and time.monotonic() < deadline:
        time.sleep(0.02)


# ---- one run -------------------------------------------------------------------------------------------

def make_home(path):
    for sub in ("config", "data", "cache", "runtime"):
        (path / sub).mkdir(parents=True, exist_ok=True)
    (path / "runtime").chmod(0o700)
    return path


def one_run(name, command, home, fixture, settle, watch):
    env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / "config"), XDG_DATA_HOME=str(home / "data"),
               XDG_CACHE_HOME=str(home / "cache"), XDG_RUNTIME_DIR=str(home / "runtime"))
    if watch is not None:
        env["TARNWICK_MARKS"] = "1"  # the shell and the bare window stamp their own steps
    records, requests = Tail(fixture.records), Tail(fixture.requests)
    log_path = home / f"{name}.log"
    log = open(log_path, "ab")
    log_offset = log.tell()
    start = time.time()
    proc = subprocess.Popen(command(home), env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                            start_new_session=True)
    row = {"program": name, "exec": start}
    try:
        load = None
        while load is None:
            for record in records.read():
                if record.get("kind") == "load-event" and record.get("isTop") and record["serverTime"] >= start:
                    load = record
                    break
            else:
                if proc.poll() is not None or time.time() - start > LOAD_TIMEOUT:
                    row["error"] = f"no load event (exit status {proc.poll()})"
                    return row
                time.sleep(POLL)
        # The page stamps its load event with Date.now(), the same system clock as ours: the beacon
        # itself may queue behind the page's own requests (more of them when a shell answers the
        # page), and that delay is not start-up.
        row["load_ms"] = load["pageTime"] - start * 1000
        row["beacon_ms"] = (load["serverTime"] - start) * 1000
        if settle is not None:
            time.sleep(settle)
        pids = run_pids(proc.pid)
        row["processes"] = len(pids)
        if settle is not None:
            row["rss_kib"], row["pss_kib"] = memory_kib(pids)
        seen = requests.read()
        connects = [e for e in seen if e["event"] == "connect" and e["site"] == "app"]
        asked = [e for e in seen if e["event"] == "request" and e["site"] == "app"]
        if connects:
            row["accept_ms"] = ((connects[0]["accepted"] or connects[0]["t"]) - start) * 1000
            row["tls_ms"] = (connects[0]["t"] - start) * 1000
        if asked:
            row["first_request_ms"] = (asked[0]["t"] - start) * 1000
            row["first_path"] = asked[0]["path"]
        timing = load.get("timing") or {}
        origin = load.get("timeOrigin")
        if origin:
            # The page's own clock: when its navigation began, and the marks after it.
            row["nav_start_ms"] = origin - start * 1000
            for mark in ("requestStart", "responseStart", "domContentLoadedEventStart", "loadEventStart"):
                if timing.get(mark):
                    row[f"page_{mark}_ms"] = origin + timing[mark] - start * 1000
        if watch is not None:
            mapped = watch.first_mapped(start, pids)
            if mapped is not None:
                row["mapped_ms"] = (mapped - start) * 1000
        return row
    finally:
        stop_program(proc)
        log.close()
        if watch is not None:
            row["marks"] = read_marks(log_path, log_offset, start)


# ---- report -----------------------------------------------------------------------------------------------

def quartiles(values):
    if len(values) < 2:
        return values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def ratio_interval(numerator, denominator, rounds=2000):
    """A 95 % bootstrap interval for median(numerator) / median(denominator)."""
    if len(numerator) < 5 or len(denominator) < 5:
        return None
    rng = random.Random(1)
    ratios = sorted(statistics.median(rng.choices(numerator, k=len(numerator)))
                    / statistics.median(rng.choices(denominator, k=len(denominator))) for _ in range(rounds))
    return ratios[int(rounds * 0.025)], ratios[int(rounds * 0.975)]


def runs_to_tell_5_percent(a, b):
    """Runs of each program that would tell a 5 % gap between their medians apart (two-sided 5 %
    level, 80 % power) at the spread seen: n = 2 (1.96 + 0.84)^2 (1.2533 cv)^2 / 0.05^2, with cv the
    robust spread (IQR / 1.349) over the median, the larger of the two; 1.2533 is what a median
    costs over a mean in efficiency."""
    if len(a) < 4 or len(b) < 4:
        return None
    cv = max((q[1] - q[0]) / 1.349 / statistics.median(v) for v, q in ((a, quartiles(a)), (b, quartiles(b))))
    return max(5, round(2 * 2.8 ** 2 * (1.2533 * cv) ** 2 / 0.05 ** 2 + 0.5))


def report(rows, names, modes, breakdown, settle):
    good = [r for r in rows if "error" not in r]
    failed = [r for r in rows if "error" in r]
    for row in failed:
        print(f"failed: {row['program']} {row['mode']} round {row['round']}: {row['error']}")

    def values(name, mode, key):
        return [r[key] for r in good if r["program"] == name and r["mode"] == mode and key in r]

    for mode in modes:
        label = "first run (fresh home each run)" if mode == "first" else "warm run (home reused)"
        print(f"\n{label}: ms from exec to the home page's load event; memory {settle:g} s after load")
        print(f"{'':10}{'n':>4}{'median':>9}{'IQR':>12}{'min-max':>12}{'/bare':>7}{'95% CI':>12}{'beacon':>8}"
              f"{'RSS MiB':>9}{'/bare':>7}{'PSS MiB':>9}{'/bare':>7}{'mem n':>6}{'procs':>6}{'n for 5%':>9}")
        base = values("bare", mode, "load_ms")
        base_rss = values("bare", mode, "rss_kib")
        base_pss = values("bare", mode, "pss_kib")
        for name in names:
            ms = values(name, mode, "load_ms")
            if not ms:
                continue
            q1, q3 = quartiles(ms)
            rss, pss = values(name, mode, "rss_kib") or [0], values(name, mode, "pss_kib") or [0]
            ratio = f"{statistics.median(ms) / statistics.median(base):.2f}x" if base else "-"
            interval = ratio_interval(ms, base) if base and name != "bare" else None
            shown = f"{interval[0]:.2f}-{interval[1]:.2f}" if interval else "-"
            rss_ratio = f"{statistics.median(rss) / statistics.median(base_rss):.2f}x" if base_rss else "-"
            pss_ratio = f"{statistics.median(pss) / statistics.median(base_pss):.2f}x" if base_pss else "-"
            procs = statistics.median(values(name, mode, "processes"))
            needed = runs_to_tell_5_percent(ms, base) if base and name != "bare" else None
            beacon = statistics.median(values(name, mode, "beacon_ms"))
            print(f"{name:10}{len(ms):4}{statistics.median(ms):9.1f}{f'{q1:.0f}-{q3:.0f}':>12}"
                  f"{f'{min(ms):.0f}-{max(ms):.0f}':>12}{ratio:>7}{shown:>12}{beacon:8.1f}"
                  f"{statistics.median(rss) / 1024:9.1f}{rss_ratio:>7}{statistics.median(pss) / 1024:9.1f}{pss_ratio:>7}"
                  f"{len(values(name, mode, 'rss_kib')):6}{procs:6.0f}{needed if needed else '-':>9}")
    if not breakdown:
        return
    marks = [("mapped_ms", "window mapped (xev)"), ("nav_start_ms", "page: navigation start"),
             ("accept_ms", "server: first connection accepted"), ("tls_ms", "server: TLS handshake done"),
             ("first_request_ms", "server: first request"), ("page_requestStart_ms", "page: requestStart"),
             ("page_responseStart_ms", "page: responseStart"),
             ("page_domContentLoadedEventStart_ms", "page: DOMContentLoaded"),
             ("page_loadEventStart_ms", "page: load event (navigation timing)"),
             ("load_ms", "page: load event (Date.now)"), ("beacon_ms", "server: load beacon arrived")]
    for mode in modes:
        print(f"\nbreakdown, {mode} run: median ms after exec (page marks use the page's own clock)")
        shown = [n for n in names if values(n, mode, "load_ms")]
        print(f"{'':38}" + "".join(f"{n:>10}" for n in shown))
        for key, label in marks:
            cells = []
            for name in shown:
                found = values(name, mode, key)
                cells.append(f"{statistics.median(found):10.1f}" if found else f"{'-':>10}")
            print(f"{label:38}" + "".join(cells))
        paths = {n: sorted({r.get("first_path") for r in good if r["program"] == n and r["mode"] == mode}
                           - {None}) for n in shown}
        print("first request: " + "; ".join(f"{n} {', '.join(p)}" for n, p in paths.items()))
        print_marks(good, shown, mode)


def print_marks(good, shown, mode):
    """The programs' own marks (median ms after exec, n runs that had the mark), in the order of
    their medians in the first program that has each."""
    def times(name, key):
        return [r["marks"][key] for r in good
                if r["program"] == name and r["mode"] == mode and key in r.get("marks", {})]

    keys = {key for r in good if r["mode"] == mode for key in r.get("marks", {})}
    if not keys:
        return
    order = sorted(keys, key=lambda k: next((statistics.median(times(n, k)) for n in shown if times(n, k)), 0))
    print(f"\nin-process marks, {mode} run (TARNWICK_MARKS=1): median ms after exec")
    print(f"{'':58}" + "".join(f"{n:>10}" for n in shown))
    for key in order:
        cells = [f"{statistics.median(found):10.1f}" if (found := times(n, key)) else f"{'-':>10}" for n in shown]
        print(f"{key[:58]:58}" + "".join(cells))


def main():
    parser = argparse.ArgumentParser(description="Start-up benchmark (run through bench/startup.sh).")
    parser.add_argument("--build", type=pathlib.Path, default=ROOT / "build" / "dev")
    parser.add_argument("--runs", type=int, default=70, help="measured runs per program and mode (default 70)")
    parser.add_argument("--programs", default="tarnwick,bare,surf,chromium")
    parser.add_argument("--modes", default="first,warm")
    parser.add_argument("--breakdown", action="store_true",
                        help="also time window mapping (xev) and print the exec -> load breakdown")
    parser.add_argument("--settle", type=float, default=2.0, help="seconds after load before memory is read")
    parser.add_argument("--memory-every", type=int, default=5,
                        help="read memory in every Nth round only (default 5): it varies little between runs, "
                             "and the wait before it is most of a run's time")
    parser.add_argument("--out", type=pathlib.Path, help="JSON lines of every run (default: in the build dir)")
    parser.add_argument("--compare", action="append", default=[], metavar="NAME=BINARY",
                        help="also run another build of the shell (e.g. before a change) under NAME, "
                             "alternating with the others; repeatable")
    args = parser.parse_args()
    build = args.build.resolve()
    use_build_port(build)
    commands = programs(build, args.programs.split(","))
    for entry in args.compare:
        name, _, binary = entry.partition("=")
        path = pathlib.Path(binary).resolve()
        if not name or not path.exists():
            raise SystemExit(f"--compare {entry}: want NAME=BINARY of an existing shell binary")
        commands[name] = lambda home, path=path: [str(path)]
    names = list(commands)
    modes = args.modes.split(",")
    if "bare" not in names:
        print("the bare window is the reference: build bench/bare_webview", file=sys.stderr)
    out = args.out or build / "bench-results" / time.strftime("startup-%Y%m%d-%H%M%S.jsonl")
    out.parent.mkdir(parents=True, exist_ok=True)

    load_at_start = os.getloadavg()[0]
    if load_at_start > 1.0:
        print(f"load average {load_at_start:.1f}: the machine is busy and the numbers will be noisy", file=sys.stderr)
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="tarnwick-startup-"))
    fixture = Fixture(build, scratch)
    watch = MapWatch() if args.breakdown else None
    rows = []
    try:
        warm_homes = {}
        if "warm" in modes:
            for name in names:  # one unmeasured run makes the home a warm run reuses
                warm_homes[name] = make_home(scratch / f"warm-{name}")
                primed = one_run(name, commands[name], warm_homes[name], fixture, 0.5, None)
                if "error" in primed:
                    print(f"priming {name} failed: {primed['error']}", file=sys.stderr)
        slots = [(name, mode) for mode in modes for name in names]
        print(f"{args.runs} runs each of {', '.join(names)} ({', '.join(modes)}), alternating; results: {out}",
              flush=True)
        with open(out, "w") as results:
            for round_number in range(args.runs):
                # Rotate the order each round so no program always follows the same one.
                shift = round_number % len(slots)
                for name, mode in slots[shift:] + slots[:shift]:
                    home = warm_homes[name] if mode == "warm" else make_home(scratch / f"first-{name}-{round_number}")
                    settle = args.settle if round_number % max(1, args.memory_every) == 0 else None
                    row = one_run(name, commands[name], home, fixture, settle, watch)
                    row.update(mode=mode, round=round_number)
                    results.write(json.dumps(row) + "\n")
                    rows.append(row)
                    if mode == "first":
                        shutil.rmtree(home, ignore_errors=True)
                print(f"  round {round_number + 1}/{args.runs} done", file=sys.stderr, flush=True)
    finally:
        if watch:
            watch.stop()
        fixture.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    machine = (f"{os.cpu_count()} CPUs, load average {load_at_start:.1f} at the start and "
               f"{os.getloadavg()[0]:.1f} at the end (a quiet machine: near 0)")
    print(f"\n{machine}")
    report(rows, names, modes, args.breakdown, args.settle)


if __name__ == "__main__":
    main()
