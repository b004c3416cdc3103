#!/usr/bin/env python3
"""Measures sealed private lines between two lanchat programs on two hosts (network namespaces
joined by veth), each with an identity of its own: the sender writes LINES private lines at
RATE a second to the receiver (lanchat-peer chat --private, fed on standard input), and the
script prints
  how many lines the receiver showed, whether each came once, in order, and sealed (goal: all),
  how many the sender saw delivered, and how long after the last line was written,
  the longest event-loop stall of each side (goal < 50 ms), from LANCHAT_LATENCY_LOG,
  the processor time each side spent, and per line.
Run as root from the repository:  python3 bench/measure_sealed_lines.py [BUILD_DIR]
BUILD_DIR (default build) must hold tools/lanchat-peer."""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
# The two hosts of the transfer benchmark, joined by veth.
from measure_transfer import RECEIVER, SENDER, make_network, namespace, remove_network  # noqa: E402
from polling import wait_until  # noqa: E402

LINES = 10_000
RATE = 1000
STALL_GOAL_MS = 50


def cpu_seconds(pid):
    """User and system time of the process so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def largest_stall(path):
    try:
        with open(path) as f:
            for line in f:
                if line.startswith("largest_ms "):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


class Chat:
    """lanchat-peer chat --json on one side, with a data folder and a latency log of its own;
    the records it printed, as they came."""

    def __init__(self, side, address, folder, *options):
        self.latency_log = os.path.join(folder, f"latency-{side}")
        environment = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8",
                           XDG_DATA_HOME=os.path.join(folder, f"data-{side}"),
                           LANCHAT_LATENCY_LOG=self.latency_log)
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", namespace(side), PEER, "chat", "--json", "--address", address,
             "--nick", f"bench-{side}", *options],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=environment)
        self.records = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            record = json.loads(raw)
            record["arrived"] = time.monotonic()
            with self.lock:
                self.records.append(record)

    def taken(self):
        with self.lock:
            return list(self.records)

    def write(self, text):
        self.process.stdin.write((text + "\n").encode())
        self.process.stdin.flush()

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def delivered_ids(chat):
    return {r["id"] for r in chat.taken() if r.get("event") == "delivered"}


def main():
    global PEER
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    arguments = parser.parse_args()
    PEER = os.path.abspath(os.path.join(arguments.build, "tools", "lanchat-peer"))
    make_network()
    with tempfile.TemporaryDirectory() as folder:
        receiver = Chat("b", RECEIVER, folder)
        sender = Chat("a", SENDER, folder, "--to", RECEIVER, "--private")
        try:
            # The two meet (heard twice, greeted, a handshake), and a first line goes through.
            def warmed():
                sender.write("warm-up")
                return wait_until(lambda: delivered_ids(sender), 2)
            if not wait_until(warmed, 40):
                sys.exit("the programs did not meet: no line was delivered")
            sent_ids_before = delivered_ids(sender)
            cpu_before = (cpu_seconds(sender.process.pid), cpu_seconds(receiver.process.pid))
            start = time.monotonic()
            for n in range(LINES):
                due = start + n / RATE
                pause = due - time.monotonic()
                if pause > 0:
                    time.sleep(pause)
                sender.write(f"L{n:06d}")
            written = time.monotonic()
            wait_until(lambda: len(delivered_ids(sender) - sent_ids_before) >= LINES, 120)
            done = time.monotonic()
            cpu_after = (cpu_seconds(sender.process.pid), cpu_seconds(receiver.process.pid))
            time.sleep(1.5)  # the latency logs are written once a second
            shown = [r for r in receiver.taken()
                     if r.get("pane") == "for-me" and r.get("text", "").startswith("L")]
            texts = [r["text"] for r in shown]
            expected = [f"L{n:06d}" for n in range(LINES)]
            delivered = len(delivered_ids(sender) - sent_ids_before)
            last_delivered = max((r["arrived"] for r in sender.taken()
                                  if r.get("event") == "delivered"), default=done)
            print(f"{LINES} sealed private lines written at {RATE}/s in {written - start:.2f} s")
            print(f"  shown by the receiver: {len(shown)}; once and in order: "
                  f"{texts == expected}; all sealed: {all(r.get('sealed') for r in shown)}")
            print(f"  delivered as the sender saw it: {delivered}; the last "
                  f"{max(0.0, last_delivered - written):.2f} s after the last was written")
            for name, chat in (("sender", sender), ("receiver", receiver)):
                print(f"  longest event-loop stall, {name}: {largest_stall(chat.latency_log)} ms "
                      f"(goal < {STALL_GOAL_MS})")
            for name, before, after in (("sender", cpu_before[0], cpu_after[0]),
                                        ("receiver", cpu_before[1], cpu_after[1])):
                spent = after - before
                print(f"  processor time, {name}: {spent:.2f} s, "
                      f"{spent / LINES * 1e6:.0f} us a line")
        finally:
            sender.stop()
            receiver.stop()
            remove_network()


if __name__ == "__main__":
    main()
