#!/usr/bin/env python3
"""Measures file transfer between two hosts (network namespaces joined by veth) and prints
each figure beside its goal, twice: over the bare veth, where the two hosts share this
machine's processors and the copying and hashing of both ends decide the rate, and over the
same veth held to 1 Gbit/s, as an office network's link is:
  a 1 GiB file and a folder of 10 000 files of 4 KiB, sent with lanchat-peer send / receive,
  and the same bytes copied by a plain TCP program (bench/PlainCopy.cpp): the rates and the
  ratio of lanchat-peer's to the plain copy's (goals: >= 0.9 for the big file, >= 0.5 for the
  small files);
  peak RSS growth of the sender and the receiver during the transfer (goal < 32 MiB);
  the longest event-loop stall of each side (goal < 50 ms), from LANCHAT_STALL_PROBE.
With --sealed it measures instead the 1 GiB file through the transfer classes themselves
(bench/TransferEnd.cpp, one process on each host), over a plain connection and over one sealed
with fixed keys, beside the plain copy: the rates, the ratio to the plain copy (goal >= 0.9
at 1 Gbit/s) and the processor time per GiB of each end.
Run as root from the repository:  python3 bench/measure_transfer.py [--sealed] [BUILD_DIR]
BUILD_DIR (default build) must hold tools/lanchat-peer (or with --sealed bench/transfer_end)
and bench/plain_copy."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

TAG = f"lb{os.getpid() % 100000}"
SENDER, RECEIVER = "10.80.0.1", "10.80.0.2"
PLAIN_PORT = 6300
ENDS_PORT = 6301
BIG = 1 << 30
SMALL_COUNT, SMALL_SIZE = 10000, 4096
MIB = 1 << 20


def run(*command):
    subprocess.run(command, check=True, capture_output=True)


def namespace(side):
    return f"{TAG}-{side}"


def make_network():
    for side in ("a", "b"):
        run("ip", "netns", "add", namespace(side))
        run("ip", "-n", namespace(side), "link", "set", "lo", "up")
    run("ip", "-n", namespace("a"), "link", "add", "eth0", "type", "veth", "peer", "name", "eth0",
        "netns", namespace("b"))
    for side, address in (("a", SENDER), ("b", RECEIVER)):
        run("ip", "-n", namespace(side), "addr", "add", f"{address}/24", "dev", "eth0")
        run("ip", "-n", namespace(side), "link", "set", "eth0", "up")


def limit_link(rate):
    """Holds both ends' eth0 to this rate (as tc writes it), or frees them with None."""
    for side in ("a", "b"):
        if rate:
            run("ip", "netns", "exec", namespace(side), "tc", "qdisc", "replace", "dev", "eth0",
                "root", "tbf", "rate", rate, "burst", "256kb", "latency", "10ms")
        else:
            subprocess.run(["ip", "netns", "exec", namespace(side), "tc", "qdisc", "del", "dev",
                            "eth0", "root"], capture_output=True)


def remove_network():
    for side in ("a", "b"):
        subprocess.run(["ip", "netns", "del", namespace(side)], capture_output=True)


def make_files(folder, small_files=True):
    big = os.path.join(folder, "big.bin")
    with open(big, "wb") as f:
        for _ in range(BIG // (64 * MIB)):
            f.write(os.urandom(64 * MIB))
    if not small_files:
        return big, None
    small = os.path.join(folder, "small")
    for n in range(SMALL_COUNT):
        part = os.path.join(small, f"d{n // 1000}")
        os.makedirs(part, exist_ok=True)
        with open(os.path.join(part, f"f{n:05d}.bin"), "wb") as f:
            f.write(os.urandom(SMALL_SIZE))
    return big, small


def memory(pid):
    """(VmRSS, VmHWM) in bytes, or None once the process is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            status = f.read()
    except OSError:
        return None
    values = dict(re.findall(r"(VmRSS|VmHWM):\s+(\d+) kB", status))
    if len(values) < 2:
        return None  # a zombie
    return int(values["VmRSS"]) * 1024, int(values["VmHWM"]) * 1024


class Watched:
    """A program in a namespace: its output lines with arrival times, and its memory: the RSS
    when a line first matched start, and the last peak seen."""

    def __init__(self, side, command, start=None):
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", namespace(side), *command], stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True, env=dict(os.environ, LANCHAT_STALL_PROBE="1"))
        self.lines = []
        self.errors = []
        self.start = start
        self.rss_at_start = None
        self.peak = 0
        threading.Thread(target=self._read, daemon=True).start()
        self.err_reader = threading.Thread(target=lambda: self.errors.extend(self.process.stderr),
                                           daemon=True)
        self.err_reader.start()
        threading.Thread(target=self._watch, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append((time.monotonic(), line.rstrip("\n")))
            if self.start and self.rss_at_start is None and line.startswith(self.start):
                now = memory(self.process.pid)
                self.rss_at_start = now[0] if now else None

    def _watch(self):
        while self.process.poll() is None:
            now = memory(self.process.pid)
            if now:
                self.peak = max(self.peak, now[1])
            time.sleep(0.01)

    def at(self, prefix):
        return next((t for t, line in self.lines if line.startswith(prefix)), None)

    def finish(self):
        status = self.process.wait(timeout=600)
        self.err_reader.join(5)
        return status

    def stall_ms(self):
        found = [int(m[1]) for m in (re.match(r"longest event-loop stall: (\d+) ms", line)
                                     for line in self.errors) if m]
        return found[-1] if found else None


def in_namespace(side, command, **options):
    return subprocess.Popen(["ip", "netns", "exec", namespace(side), *command], **options)


def processor_seconds(process):
    """Waits for the process (ip netns exec runs the program in its place): whether it
    succeeded, and the processor time it took, user and system."""
    _, status, usage = os.wait4(process.pid, 0)
    return os.waitstatus_to_exitcode(status) == 0, usage.ru_utime + usage.ru_stime


def plain_copy(build, paths, into):
    """Seconds, and the processor seconds of the sender and the receiver."""
    receiver = in_namespace("b", [os.path.join(build, "bench", "plain_copy"), "receive",
                                  RECEIVER, str(PLAIN_PORT), into],
                            stdout=subprocess.PIPE, text=True)
    if receiver.stdout.readline().strip() != "listening":
        raise RuntimeError("the plain copy's receiver did not start")
    started = time.monotonic()
    sender = in_namespace("a", [os.path.join(build, "bench", "plain_copy"), "send", RECEIVER,
                                str(PLAIN_PORT), *paths])
    sent, sender_cpu = processor_seconds(sender)
    received, receiver_cpu = processor_seconds(receiver)
    if not (sent and received):
        raise RuntimeError("the plain copy failed")
    return time.monotonic() - started, sender_cpu, receiver_cpu


def transfer_ends(build, mode, path, into):
    """The file through the transfer classes, plain or sealed: seconds, and the processor
    seconds of the sender and the receiver."""
    program = os.path.join(build, "bench", "transfer_end")
    token = os.urandom(16).hex()
    sender = in_namespace("a", [program, "send", SENDER, str(ENDS_PORT), RECEIVER, token, mode,
                                path], stdout=subprocess.PIPE, text=True)
    _, count, size = sender.stdout.readline().split()
    started = time.monotonic()
    receiver = in_namespace("b", [program, "receive", RECEIVER, SENDER, str(ENDS_PORT), token,
                                  mode, count, size, into])
    received, receiver_cpu = processor_seconds(receiver)
    seconds = time.monotonic() - started
    sent, sender_cpu = processor_seconds(sender)
    if not (sent and received):
        raise RuntimeError(f"the {mode} transfer failed")
    return seconds, sender_cpu, receiver_cpu


def measure_sealed(build, big, folder):
    into = os.path.join(folder, "into")
    gib = BIG / (1 << 30)

    def once(copy):
        os.makedirs(into)
        subprocess.run(["sync"])
        seconds, sender_cpu, receiver_cpu = copy()
        shutil.rmtree(into)
        return (BIG / seconds / MIB,
                f"processor time per GiB: sender {sender_cpu / gib:.2f} s, "
                f"receiver {receiver_cpu / gib:.2f} s")

    plain_rate, plain_cpu = once(lambda: plain_copy(build, [big], into))
    print(f"plain copy: {plain_rate:.0f} MiB/s; {plain_cpu}")
    for mode in ("plain", "sealed"):
        rate, cpu = once(lambda: transfer_ends(build, mode, big, into))
        print(f"transfer classes, {mode}: {rate:.0f} MiB/s, ratio {rate / plain_rate:.2f} "
              f"(goal >= 0.9 at 1 Gbit/s); {cpu}")


def lanchat_copy(build, paths, into):
    peer = os.path.join(build, "tools", "lanchat-peer")
    receiver = Watched("b", [peer, "receive", "--address", RECEIVER, "--into", into, "--once"],
                       start="offer ")
    time.sleep(0.5)
    sender = Watched("a", [peer, "send", "--address", SENDER, "--to", RECEIVER, *paths],
                     start="progress ")
    if sender.finish() != 0 or receiver.finish() != 0:
        raise RuntimeError(f"lanchat-peer failed: {sender.lines[-3:]} {receiver.lines[-3:]}")
    seconds = receiver.at("done") - receiver.at("offer ")
    return seconds, sender, receiver


def figures(name, size, plain_seconds, result, goal):
    seconds, sender, receiver = result
    plain_rate = size / plain_seconds / MIB
    rate = size / seconds / MIB
    print(f"{name}: plain copy {plain_rate:.0f} MiB/s, lanchat-peer {rate:.0f} MiB/s, "
          f"ratio {rate / plain_rate:.2f} (goal >= {goal})")
    for side, program in (("sender", sender), ("receiver", receiver)):
        growth = (program.peak - program.rss_at_start) / MIB if program.rss_at_start else float("nan")
        print(f"  {side}: peak RSS growth {growth:.1f} MiB (goal < 32), "
              f"longest event-loop stall {program.stall_ms()} ms (goal < 50)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sealed", action="store_true",
                        help="the transfer classes, plain and sealed, against the plain copy")
    parser.add_argument("build", nargs="?", default="build")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    if os.geteuid() != 0:
        sys.exit("run as root: it makes network namespaces")
    folder = tempfile.mkdtemp(prefix="lanchat-transfer-bench-")
    make_network()
    try:
        big, small = make_files(folder, small_files=not options.sealed)
        for link, rate in (("bare veth", None), ("veth held to 1 Gbit/s", "1gbit")):
            print(f"== {link}")
            limit_link(rate)
            if options.sealed:
                measure_sealed(build, big, folder)
                continue
            for name, paths, size, goal in (("1 GiB file", [big], BIG, 0.9),
                                            ("10 000 files of 4 KiB", [small],
                                             SMALL_COUNT * SMALL_SIZE, 0.5)):
                into = os.path.join(folder, "into")
                subprocess.run(["sync"])
                plain_seconds = plain_copy(build, paths, into)[0]
                shutil.rmtree(into)
                subprocess.run(["sync"])
                result = lanchat_copy(build, paths, into)
                shutil.rmtree(into)
                figures(name, size, plain_seconds, result, goal)
    finally:
        remove_network()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
