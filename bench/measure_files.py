#!/usr/bin/env python3
"""Measures what large settings and predefined-text files cost the real lanchat program: for
each file, the seconds from exec to the login window (the settings file is read by then), the
seconds from Enter to the chat window (the predefined texts are read by then), and the peak
memory (VmHWM), beside the same figures without either file. Goals: each file costs less than
2 s and 100 MiB more than none. The files: 100 MB of line feeds, of key lines, and one line of
100 MB, for each file; and each file filled up to its size limit with lines the program must
read but not keep.
The program runs on a throwaway desktop (Xvfb, openbox, trayer) in a network namespace whose
only card is wired to another of its own (a private address; nothing leaves it).
Run as root from the repository:  python3 bench/measure_files.py [BUILD_DIR]
BUILD_DIR (default build) must hold app/lanchat."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import measure_program as program_bench  # noqa: E402
from measure_program import XSession, multihost, tools_missing  # noqa: E402

multihost.TAG = f"lf{os.getpid() % 100000}"
HOST = program_bench.PROGRAM_HOST
MIB = 1 << 20
SETTINGS_LIMIT = 1 << 20  # SettingsFile::kSizeLimit
TEXTS_LIMIT = 16 << 20  # PredefinedTexts::kSizeLimit
TIME_GOAL_S = 2.0
MEMORY_GOAL_MIB = 100

# (label, file name, head written once, piece repeated, size in bytes)
CASES = [
    ("settings: 100 MB of line feeds", "lanchat.ini", b"", b"\n", 100 * MIB),
    ("settings: 100 MB of key lines", "lanchat.ini", b"", b"[Config]\r\nNickname=Bob\r\n", 100 * MIB),
    ("settings: one line of 100 MB", "lanchat.ini", b"", b"x", 100 * MIB),
    ("settings: line feeds up to the limit", "lanchat.ini", b"", b"\n", SETTINGS_LIMIT),
    ("texts: 100 MB of line feeds", "lanchat.txt", b"[a]\r\n", b"\n", 100 * MIB),
    ("texts: 100 MB of rows", "lanchat.txt", b"[a]\r\n", b"key=text\r\n", 100 * MIB),
    ("texts: one line of 100 MB", "lanchat.txt", b"", b"x", 100 * MIB),
    ("texts: another category's rows up to the limit", "lanchat.txt",
     "[问候]\r\n早上好=大家早上好！\r\n[b]\r\n".encode("gbk"), b"key=text\r\n", TEXTS_LIMIT),
    ("texts: one line up to the limit", "lanchat.txt", b"[a]\r\nx=1\r\n", b"y", TEXTS_LIMIT),
]


def write_repeated(path, head, piece, size):
    block = piece * max(1, MIB // len(piece))
    with open(path, "wb") as f:
        f.write(head)
        left = size - len(head)
        while left > 0:
            f.write(block[:left])
            left -= len(block)


def measure_one(session, build, work, case):
    """Seconds to the login window and to the chat window, and the peak memory in MiB."""
    label, name, head, piece, size = case
    folder = tempfile.mkdtemp(dir=work)
    program = program_bench.Program(session, build, folder)
    if name:
        write_repeated(os.path.join(program.folder, name), head, piece, size)
    try:
        to_login, to_chat = program_bench.start_and_log_in(session, program)
        return to_login, to_chat, program_bench.peak_memory_mib(program.process.pid)
    finally:
        program.stop()
        shutil.rmtree(folder, ignore_errors=True)


def make_namespace():
    namespace = multihost.namespace(HOST)
    multihost.run("ip", "netns", "add", namespace)
    multihost.run("ip", "-n", namespace, "link", "set", "lo", "up")
    # One card wired to another of the same host: an address to log in on, nothing leaves.
    multihost.run("ip", "-n", namespace, "link", "add", "eth0", "type", "veth", "peer", "name", "eth1")
    multihost.run("ip", "-n", namespace, "addr", "add", f"{multihost.address(HOST)}/24", "dev", "eth0")
    multihost.run("ip", "-n", namespace, "link", "set", "eth1", "up")
    multihost.run("ip", "-n", namespace, "link", "set", "eth0", "up")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build")
    build = parser.parse_args().build
    missing = tools_missing()
    if missing or os.geteuid() != 0:
        print("needs root and", ", ".join(missing) or "the desktop test tools")
        return 1
    work = tempfile.mkdtemp(prefix="lanchat-files-")
    make_namespace()
    session = XSession()
    try:
        base_login, base_chat, base_peak = measure_one(session, build, work, ("none", "", b"", b"", 0))
        print(f"{'file':50} {'login s':>8} {'chat s':>8} {'peak MiB':>9} {'extra MiB':>10}  goal")
        print(f"{'none':50} {base_login:8.2f} {base_chat:8.2f} {base_peak:9.1f} {0:10.1f}")
        for case in CASES:
            to_login, to_chat, peak = measure_one(session, build, work, case)
            extra = peak - base_peak
            met = (to_login - base_login < TIME_GOAL_S and to_chat - base_chat < TIME_GOAL_S
                   and extra < MEMORY_GOAL_MIB)
            print(f"{case[0]:50} {to_login:8.2f} {to_chat:8.2f} {peak:9.1f} {extra:10.1f}  "
                  f"{'met' if met else 'MISSED'} (< {TIME_GOAL_S} s, < {MEMORY_GOAL_MIB} MiB more)",
                  flush=True)
    finally:
        session.close()
        subprocess.run(["ip", "netns", "del", multihost.namespace(HOST)], capture_output=True)
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
