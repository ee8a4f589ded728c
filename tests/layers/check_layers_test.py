#!/usr/bin/env python3
"""scripts/check_layers against work planted where it must not be: each case copies the
project's sources and the map into a scratch tree, adds one line to a pure file (or to a file
where the same line is allowed) and checks that the checker refuses it, or lets it through.

Usage: tests/layers/check_layers_test.py [project root]. Exits 1 on the first wrong verdict.
"""
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
CHECKER = os.path.join(ROOT, "scripts", "check_layers")

SHARED_PURE = "src/model/navigation.cpp"
FEATURE_PURE = "src/presence/model/leases_background.cpp"
FEATURE_FLOW = "src/windows/downloads.cpp"

# (what, file, line planted after the includes, whether the checker must refuse it)
CASES = [
    ("a file copy through the standard library", SHARED_PURE,
     "void planted() { std::filesystem::copy_file(\"a\", \"b\"); }", True),
    ("a file copy through the download files", FEATURE_PURE,
     "void planted() { (void)platform::download_files::copy_new(\"a\", \"b\"); }", True),
    ("a stream on a file", SHARED_PURE, "void planted() { std::ofstream out(\"a\"); }", True),
    ("a clock read", SHARED_PURE, "auto planted() { return std::chrono::steady_clock::now(); }", True),
    ("a clock read through the shell's clock", FEATURE_PURE,
     "auto planted() { return tarnwick::steady_clock().now(); }", True),
    ("a dialog call", SHARED_PURE, "void planted(App& app) { notify(app, \"x\"); }", True),
    ("a dialog queued by name", FEATURE_PURE,
     "void planted(App& app) { dialogs::defer(app, [](App&) {}); }", True),
    ("the dialog queue's header", SHARED_PURE, "#include \"foundation/dialogs.hpp\"", True),
    ("the application handle's header", FEATURE_PURE, "#include \"foundation/app.hpp\"", True),
    ("a Linux platform header", SHARED_PURE, "#include \"platform/linux/download_files.hpp\"", True),
    ("the HTTP client's header", FEATURE_PURE, "#include \"platform/net/curl_http.hpp\"", True),
    ("a log line", SHARED_PURE, "void planted() { log::line(\"x\"); }", True),
    ("a desktop interface held", FEATURE_PURE, "void planted(platform::Window& window) { (void)window; }", True),
    ("a thread", SHARED_PURE, "void planted() { std::thread([] {}).detach(); }", True),
    # The same work is the business of a feature's own flow, and a pure file may hold values.
    ("a file copy in a feature's flow", FEATURE_FLOW,
     "void planted() { std::filesystem::copy_file(\"a\", \"b\"); }", False),
    ("a platform value in a pure file", SHARED_PURE, "void planted(platform::MediaKind kind) { (void)kind; }",
     False),
    ("the compiled configuration", FEATURE_PURE, "#include \"foundation/config.hpp\"", False),
]


def scratch_copy(target):
    for name in ("src", "tests", "bench"):
        shutil.copytree(os.path.join(ROOT, name), os.path.join(target, name),
                        ignore=shutil.ignore_patterns("*.py", "*.json", "*.html", "*.js", "*.png", "*.pdf"))
    shutil.copy(os.path.join(ROOT, "ARCHITECTURE.md"), target)


def plant(path, line):
    with open(path, encoding="utf-8") as source:
        lines = source.read().splitlines()
    last_include = max((i for i, text in enumerate(lines) if text.startswith("#include")), default=0)
    lines.insert(last_include + 1, line)
    with open(path, "w", encoding="utf-8") as source:
        source.write("\n".join(lines) + "\n")


def verdict(tree):
    run = subprocess.run([sys.executable, CHECKER, tree], capture_output=True, text=True, check=False)
    return run.returncode, run.stdout


def main():
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        clean = os.path.join(scratch, "clean")
        scratch_copy(clean)
        status, output = verdict(clean)
        if status != 0:
            print("the project's own tree is refused:\n" + output)
            return 1
        for what, relative, line, refused in CASES:
            tree = os.path.join(scratch, "case")
            shutil.rmtree(tree, ignore_errors=True)
            shutil.copytree(clean, tree)
            plant(os.path.join(tree, relative), line)
            status, output = verdict(tree)
            named = relative in output
            if refused and not (status != 0 and named):
                failures.append(f"{what} in {relative} passed the checker")
            if not refused and status != 0:
                failures.append(f"{what} in {relative} was refused:\n{output}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
