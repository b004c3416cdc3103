#!/usr/bin/env python3
"""Runs every fuzz target of a build for a given time each, one after the other, and prints a
table: seconds run, inputs executed, inputs per second, coverage (libFuzzer's cov: and ft:),
corpus size and findings (crash, leak, timeout and out-of-memory files).

The targets and their seed folders are the ones ctest runs (tests named fuzz.*), so the build
must be configured with -DLANCHAT_FUZZ=ON, as tools/run-tests.sh does for build-sanitize.
New inputs, findings and each target's log go to WORK/<target>/ (default BUILD/fuzz-runs),
kept from run to run unless --fresh; a finding stops that target's run, as libFuzzer does.

  python3 tools/run-fuzzers.py [--build build-sanitize] [--seconds 60] [--fresh] [target ...]
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
FINDING_KINDS = ("crash", "leak", "timeout", "oom")


def fuzz_tests(build):
    """Each fuzz test's target name, command line and environment, as ctest has them."""
    listing = subprocess.run(
        ["ctest", "--test-dir", build, "--show-only=json-v1"],
        check=True, capture_output=True, text=True).stdout
    tests = []
    for test in json.loads(listing)["tests"]:
        if not test["name"].startswith("fuzz."):
            continue
        environment = {}
        for prop in test.get("properties", []):
            if prop["name"] == "ENVIRONMENT":
                environment.update(item.split("=", 1) for item in prop["value"])
        # ctest gives no command for a target that is not built.
        tests.append((test["name"][len("fuzz."):], test.get("command"), environment))
    return tests


def run_target(command, environment, seconds, work):
    """Runs the target with its new inputs in work/corpus; libFuzzer's output and the wall time."""
    program, arguments = command[0], command[1:]
    options = [a for a in arguments if a.startswith("-") and not a.startswith("-max_total_time=")]
    # The first folder takes new inputs; ours replaces the build tree's, the seeds stay.
    seeds = [a for a in arguments if not a.startswith("-")][1:]
    corpus = os.path.join(work, "corpus")
    os.makedirs(corpus, exist_ok=True)
    started = time.monotonic()
    result = subprocess.run(
        [program, f"-max_total_time={seconds}", "-print_final_stats=1",
         f"-artifact_prefix={work}/", *options, corpus, *seeds],
        env={**os.environ, **environment}, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
        text=True, errors="replace")
    elapsed = time.monotonic() - started
    with open(os.path.join(work, "log.txt"), "w") as log:
        log.write(result.stdout)
    return result.stdout, elapsed


def figures(output):
    """Inputs, inputs per second, cov, ft and corpus units and bytes from libFuzzer's output."""
    status = re.findall(r"^#(\d+)\s+\w+\s+cov: (\d+) ft: (\d+) corp: (\d+)/(\S+)", output, re.M)
    stats = dict(re.findall(r"^stat::(\w+):\s+(\d+)", output, re.M))
    last = status[-1] if status else ("0", "-", "-", "-", "-")
    inputs = int(stats.get("number_of_executed_units", last[0]))
    rate = stats.get("average_exec_per_sec")
    return {
        "inputs": inputs,
        "rate": int(rate) if rate is not None else None,
        "cov": last[1],
        "ft": last[2],
        "corpus": f"{last[3]} ({last[4]})",
    }


def findings(work):
    counts = {kind: 0 for kind in FINDING_KINDS}
    for name in os.listdir(work):
        kind = name.split("-", 1)[0]
        if kind in counts:
            counts[kind] += 1
    found = [f"{count} {kind}" for kind, count in counts.items() if count]
    return ", ".join(found) or "none"


def print_table(rows):
    header = ("target", "seconds", "inputs", "inputs/s", "cov", "ft", "corpus", "findings")
    widths = [max(len(str(row[i])) for row in [header, *rows]) for i in range(len(header))]
    for row in [header, *rows]:
        print("  ".join(str(cell).rjust(width) if 0 < i < 6 else str(cell).ljust(width)
                        for i, (cell, width) in enumerate(zip(row, widths))).rstrip())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build-sanitize"),
                        help="build folder configured with -DLANCHAT_FUZZ=ON")
    parser.add_argument("--seconds", type=int, default=60, help="time for each target")
    parser.add_argument("--work", help="folder for new inputs, findings and logs")
    parser.add_argument("--fresh", action="store_true",
                        help="start from the seeds alone, forgetting earlier runs' inputs and findings")
    parser.add_argument("targets", nargs="*", help="only these targets (default: all)")
    args = parser.parse_args()

    work_root = os.path.abspath(args.work or os.path.join(args.build, "fuzz-runs"))
    tests = [t for t in fuzz_tests(args.build) if not args.targets or t[0] in args.targets]
    if not tests:
        sys.exit(f"no fuzz targets in {args.build}: configure it with -DLANCHAT_FUZZ=ON")
    rows = []
    for name, command, environment in tests:
        if command is None:
            print(f"{name} is not built", file=sys.stderr)
            continue
        work = os.path.join(work_root, name)
        if args.fresh:
            shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work, exist_ok=True)
        print(f"running {name} for {args.seconds} s", file=sys.stderr, flush=True)
        output, elapsed = run_target(command, environment, args.seconds, work)
        found = figures(output)
        rate = found["rate"] if found["rate"] is not None else round(found["inputs"] / elapsed)
        rows.append((name, f"{elapsed:.0f}", found["inputs"], rate, found["cov"], found["ft"],
                     found["corpus"], findings(work)))
    print_table(rows)
    print(f"new inputs, findings and logs: {work_root}/<target>/")


if __name__ == "__main__":
    main()
