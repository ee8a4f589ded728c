"""The measuring half of bench/roundtrip.sh (run it through that script: it needs the virtual X
server, the session bus and the fresh home the script makes)."""

import json
import pathlib
import subprocess
import sys
import time

from fixture_client import start_fixture
from harness import Tarnwick, wait_until


def shell_roundtrip(calls):
    fx = start_fixture(timeout=1800.0, isolated=True)
    try:
        with Tarnwick():
            return measure(fx, calls)
    finally:
        fx.stop()


def measure(fx, calls):
    load = fx.wait_for(kind="load", role="app", timeout=60.0)
    # Cross-origin isolated (see serve.py --isolated), or performance.now() steps by 1 ms.
    fx.wait_for(kind="handle", loadId=load["loadId"], timeout=30.0)
    fx.wait_for(kind="reply", loadId=load["loadId"], method="reportActivity")
    time.sleep(1.0)  # let the page's start-up work settle
    done = fx.run("bench-roundtrip", load=load["loadId"], count=calls, timeout=600.0)
    return done["result"]


def bare_roundtrip(build, calls, *options):
    ran = subprocess.run([str(build / "bench" / "bare_roundtrip"), str(calls), *options], stdout=subprocess.PIPE,
                         text=True, timeout=600, check=True)
    return json.loads(ran.stdout.strip().splitlines()[-1])


def hops(build, calls, bare, shell):
    """The bare floor again with the shell's relay, then with its queue as well, then with the
    call and its answer each carried by a worker thread as the shell's are, then with the page
    side and the answer in the shell's form as well (the contract floor: the same work as the
    shell but for the gate, the dispatch and the command): the differences between neighbouring
    rows are what each hop adds. Medians of separate runs, so a difference smaller than the
    run-to-run spread (a few per cent) means nothing. Returns the contract floor."""
    relay = bare_roundtrip(build, calls, "--relay")["page"]
    posted = bare_roundtrip(build, calls, "--relay", "--posted")["page"]
    worker = bare_roundtrip(build, calls, "--relay", "--worker")["page"]
    contract = bare_roundtrip(build, calls, "--contract", "--worker")["page"]
    rows = [("bare: main-world handler, answered at once", bare),
            ("+ relay: isolated-world handler via DOM event", relay),
            ("+ queue: answer posted at default priority", posted),
            ("+ worker: call and answer each via a worker", worker),
            ("+ contract: page side and reply in shell form", contract),
            ("shell: + gate, dispatch, report_activity", shell)]
    print("Per hop (page clock; each row adds one hop to the one above):")
    previous = None
    for label, found in rows:
        step = "" if previous is None else (f"  hop {found['median'] - previous['median']:+.3f} ms median, "
                                            f"{found['p99'] - previous['p99']:+.3f} ms p99")
        print(f"  {label:48s} median {found['median']:.3f} ms  p99 {found['p99']:.3f} ms{step}")
        previous = found
    return contract


def gate_costs(build):
    program = build / "bench" / "gate_bench"
    if not program.exists():
        return None
    ran = subprocess.run([str(program), "--benchmark_format=json", "--benchmark_min_time=0.2"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=600, check=True)
    found = json.loads(ran.stdout)["benchmarks"]
    return {entry["name"]: entry["cpu_time"] * {"ns": 1, "us": 1e3, "ms": 1e6}[entry["time_unit"]]
            for entry in found}


def main():
    build = pathlib.Path(sys.argv[1])
    calls = int(sys.argv[2])
    shell = shell_roundtrip(calls)
    bare = bare_roundtrip(build, calls)
    page = bare["page"]
    print(f"Round trip, {calls} sequential calls, timed in the page with performance.now() "
          f"(cross-origin isolated: shell page {shell['isolated']}, bare page {page['isolated']}; "
          f"smallest step seen {min(shell['clockStepMs'] or 1, page['clockStepMs'] or 1) * 1000:.0f} us):")
    print(f"  shell  reportActivity (refused: stale sequence)  median {shell['median']:.3f} ms  "
          f"p99 {shell['p99']:.3f} ms  max {shell['max']:.3f} ms  outcomes {shell['outcomes']}")
    print(f"         answer: {shell['firstError']!r}")
    print(f"  bare   script message + evaluate_javascript     median {page['median']:.3f} ms  "
          f"p99 {page['p99']:.3f} ms  max {page['max']:.3f} ms  "
          f"(native clock: median {bare['nativeMedianMs']:.3f} ms, p99 {bare['nativeP99Ms']:.3f} ms)")
    print(f"  ratio shell/bare: median {shell['median'] / page['median']:.2f}x  p99 {shell['p99'] / page['p99']:.2f}x")
    contract = hops(build, calls, page, shell)
    print(f"  ratio shell/contract floor: median {shell['median'] / contract['median']:.2f}x  "
          f"p99 {shell['p99'] / contract['p99']:.2f}x")
    costs = gate_costs(build)
    if costs is None:
        print("Gate costs: bench/gate_bench not built (no Google Benchmark)")
        return
    print("Gate, one judged message (CPU time, pure judge()):")
    admitted = costs.get("admitted")
    for name, ns in costs.items():
        extra = f"  ({ns / admitted:.2f}x admitted)" if admitted and name != "admitted" else ""
        print(f"  {name:15s} {ns / 1000:8.3f} us{extra}")
    print(f"  malformed drop as a share of the shell round-trip median: "
          f"{costs['malformed'] / (shell['median'] * 1e6) * 100:.2f} %")


if __name__ == "__main__":
    main()
