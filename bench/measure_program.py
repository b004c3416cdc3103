#!/usr/bin/env python3
"""Measures the real lanchat program and prints each figure beside its goal:
  start-up: exec to the login window shown, over several starts,
  log-in: Enter to the chat window shown,
  CPU time of the idle program over 60 s,
  peak memory once 1000 participants are present and 3000 lines are in each pane,
  a flood of 3000 datagrams a second with the window busy (the program stopped) for the middle
  second of three: datagrams sent, received and read, and the receive buffers the kernel granted.
The program runs on a throwaway desktop (Xvfb, openbox, trayer) in a network namespace of
its own, with lanchat-peer on a second host and a flood of participants from a third.
Run as root from the repository:  python3 bench/measure_program.py [BUILD_DIR]
BUILD_DIR (default build) must hold app/lanchat, tools/lanchat-peer and bench/flood_sender."""

import argparse
import contextlib
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))
sys.path.insert(0, os.path.join(ROOT, "tests", "multihost"))
from xsession import XSession, tools_missing  # noqa: E402
import test_multihost as multihost  # noqa: E402

PROGRAM_HOST, PEER_HOST, FLOOD_HOST = 1, 2, 3
NICKNAME = "Bench"
PARTICIPANTS = 1000
LINES_EACH_PANE = 3000
FIRST_SOURCE = "10.77.1.1"  # the flood's participants: 10.77.1.1 to 10.77.4.232
IDLE_SECONDS = 60
BUSY_RATE = 3000  # datagrams a second while the window is busy
BUSY_SECONDS = 3  # the flood's length; the window is busy for the middle second
LARGEST_DATAGRAM_CHARGE = 4352  # bytes of receive buffer the kernel charges a 2048-byte datagram
POLL_SECONDS = 0.01
CHAT_PORT_HEX = "189B"  # 6299, as /proc/net/udp writes it

LOGIN_GOAL_S = 0.3
MEMORY_GOAL_MIB = 60
IDLE_GOAL_PERCENT = 0.1


class Program:
    """A copy of lanchat in a folder of its own, with its settings file and runtime folder."""

    def __init__(self, session, build, work, environment=()):
        self.session = session
        self.environment = list(environment)  # NAME=value, for every start
        self.folder = os.path.join(work, "program")
        self.runtime = os.path.join(self.folder, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        self.executable = os.path.join(self.folder, "lanchat")
        shutil.copy(os.path.join(build, "app", "lanchat"), self.executable)
        with open(os.path.join(self.folder, "lanchat.ini"), "wb") as settings:
            settings.write(f"[Config]\r\nIconIndex=7\r\nNickname={NICKNAME}\r\nComment=hi\r\n"
                           .encode())
        self.process = None

    def start(self):
        # ip netns exec and env both exec, so the process id is the program's own.
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", multihost.namespace(PROGRAM_HOST), "env",
             f"DISPLAY={self.session.display}", f"XDG_RUNTIME_DIR={self.runtime}", "LANG=C.UTF-8",
             *self.environment, self.executable],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def wait_for_window(session, *search, timeout=20):
    """Polls for a visible window; when it was first seen, and its id."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = session.xdotool("search", "--onlyvisible", *search).stdout.split()
        if found:
            return time.monotonic(), found[0]
        time.sleep(POLL_SECONDS)
    raise RuntimeError(f"no visible window {search} within {timeout} s")


def start_and_log_in(session, program):
    """Starts the program and presses Enter at login; seconds from exec to the login window
    shown, and from Enter to the chat window shown."""
    started = time.monotonic()
    program.start()
    shown, login = wait_for_window(session, "--name", "用户登录")
    session.xdotool("windowactivate", "--sync", login)
    time.sleep(0.2)
    pressed = time.monotonic()
    session.xdotool("key", "--clearmodifiers", "Return")
    opened, _ = wait_for_window(session, "--pid", str(program.process.pid), "--name", "局域网聊天室")
    return shown - started, opened - pressed


def cpu_seconds(pid):
    # utime and stime are fields 14 and 15; the name in field 2 may hold spaces.
    fields = open(f"/proc/{pid}/stat").read().rpartition(")")[2].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def peak_memory_mib(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) / 1024
    raise RuntimeError("no VmHWM")


def chat_sockets(pid):
    """Bytes waiting and datagrams dropped over the chat sockets in the program's namespace."""
    waiting = dropped = 0
    with open(f"/proc/{pid}/net/udp") as table:
        next(table)
        for row in table:
            fields = row.split()
            if fields[1].endswith(":" + CHAT_PORT_HEX):
                waiting += int(fields[4].split(":")[1], 16)
                dropped += int(fields[-1])
    return waiting, dropped


def wait_until_read(pid, timeout=120):
    """Waits until the program has read everything sent to it (empty for a whole second)."""
    deadline = time.monotonic() + timeout
    empty_since = None
    while time.monotonic() < deadline:
        if chat_sockets(pid)[0] > 0:
            empty_since = None
        elif empty_since is None:
            empty_since = time.monotonic()
        elif time.monotonic() - empty_since >= 1:
            return
        time.sleep(0.1)
    raise RuntimeError("the program did not read its datagrams")


def source_address(n):
    first = [int(part) for part in FIRST_SOURCE.split(".")]
    value = (first[0] << 24 | first[1] << 16 | first[2] << 8 | first[3]) + n
    return ".".join(str(value >> shift & 255) for shift in (24, 16, 8, 0))


def prepare_flood_addresses(count=PARTICIPANTS):
    commands = "".join(f"addr add {source_address(n)}/32 dev eth0\n" for n in range(count))
    subprocess.run(["ip", "-n", multihost.namespace(FLOOD_HOST), "-batch", "-"],
                   input=commands.encode(), check=True)
    # A route back to them, so they pass the program host's reverse-path filter where it is on.
    multihost.run("ip", "-n", multihost.namespace(PROGRAM_HOST), "route", "add", "10.77.0.0/16",
                  "dev", "eth0")


def flood_command(build, *what, count=PARTICIPANTS):
    return ["ip", "netns", "exec", multihost.namespace(FLOOD_HOST),
            os.path.join(build, "bench", "flood_sender"), multihost.address(PROGRAM_HOST),
            FIRST_SOURCE, str(count), *what]


def flood(build, *what, count=PARTICIPANTS):
    subprocess.run(flood_command(build, *what, count=count), check=True, timeout=300,
                   stdout=subprocess.DEVNULL)


def receive_buffers():
    """The receive buffer the kernel granted each chat socket of the program, in bytes: what
    getsockopt(SO_RCVBUF) gives the program, as ss reads it from the kernel."""
    listed = subprocess.run(["ip", "netns", "exec", multihost.namespace(PROGRAM_HOST), "ss", "-H",
                             "-u", "-a", "-n", "-m", "sport", "=", ":6299"],
                            check=True, capture_output=True, text=True).stdout
    return [int(size) for size in re.findall(r"\brb(\d+)", listed)]


def busy_window_flood(build, pid):
    """A flood while the program is stopped for a second in the middle, as when its window is
    busy; datagrams sent, dropped by the kernel, and read by the program (and so shown, each
    as it is read), the last also counting the presence packets that come meanwhile."""
    dropped = chat_sockets(pid)[1]
    read = multihost.udp_datagrams_read(PROGRAM_HOST)
    lines_each = BUSY_RATE * BUSY_SECONDS // 2
    sender = subprocess.Popen(flood_command(build, "lines", str(lines_each), str(BUSY_RATE)),
                              stdout=subprocess.DEVNULL)
    time.sleep((BUSY_SECONDS - 1) / 2)
    os.kill(pid, signal.SIGSTOP)
    time.sleep(1)
    os.kill(pid, signal.SIGCONT)
    if sender.wait(timeout=60) != 0:
        raise RuntimeError("flood_sender failed")
    wait_until_read(pid)
    return (2 * lines_each, chat_sockets(pid)[1] - dropped,
            multihost.udp_datagrams_read(PROGRAM_HOST) - read)


def send_aimed_line(session, main_window, text, *presses):
    """Types a line into the entry line and sends it with Return, aimed at the participant that
    the presses, (key, times) each, select in the list from its first row."""
    geometry = dict(line.split("=") for line in
                    session.xdotool("getwindowgeometry", "--shell", main_window).stdout.split())
    x, y, height = int(geometry["X"]), int(geometry["Y"]), int(geometry["HEIGHT"])
    session.xdotool("windowactivate", "--sync", main_window)
    # The skinned frame's client area starts at (10, 36), and the list's rows are 36 high.
    session.xdotool("mousemove", str(x + 80), str(y + 36 + 18), "click", "1")
    time.sleep(0.3)
    session.xdotool("key", "Home")  # the click hit the top row in view, maybe not the first
    for key, times in presses:
        session.xdotool("key", "--repeat", str(times), "--repeat-delay", "5", key)
    time.sleep(0.5)
    # The entry line lies in the send bar above the status line.
    session.xdotool("mousemove", str(x + 173 + 110), str(y + height - 33 - 18), "click", "1")
    time.sleep(0.3)
    session.xdotool("type", "--delay", "20", text)
    session.xdotool("key", "Return")


def count_is_confirmed(session, main_window, peer):
    """Whether the program lists all the flood's participants, after its own entry and the
    peer's. From the list's last row, PARTICIPANTS - 1 rows up must be the first participant:
    the program aims a line at it, and the peer prints whom the line was aimed at."""
    send_aimed_line(session, main_window, "counting", ("End", 1), ("Up", PARTICIPANTS - 1))
    aimed = f"{NICKNAME}[{multihost.address(PROGRAM_HOST)}] 对 {FIRST_SOURCE} 说:"
    return multihost.wait_until(lambda: any(head.endswith(aimed) and body == "counting"
                                            for _, _, _, head, body in peer.lines()), 5)


def spread(values):
    return f"median {statistics.median(values):.3f} s (range {min(values):.3f} - {max(values):.3f} s)"


def report(label, figure, goal, met=None):
    verdict = "" if met is None else ": ok" if met else ": MISSED"
    print(f"{label:<38} {figure:<38} {goal}{verdict}", flush=True)


def measure(build, runs, screenshot, stack):
    work = tempfile.mkdtemp(prefix="lanchat-bench-")
    stack.callback(shutil.rmtree, work, True)
    stack.callback(remove_namespaces)  # also after a half-built network
    multihost.Network([PROGRAM_HOST, PEER_HOST, FLOOD_HOST])
    session = XSession()
    stack.callback(session.close)
    peer = multihost.Peer(PEER_HOST)
    stack.callback(peer.stop)
    program = Program(session, build, work)
    stack.callback(program.stop)

    # Start-up and log-in; the last start stays up for the rest.
    to_login, to_main = [], []
    for run in range(runs):
        if run:
            program.stop()
        login, chat = start_and_log_in(session, program)
        to_login.append(login)
        to_main.append(chat)
    pid = program.process.pid
    main_window = wait_for_window(session, "--pid", str(pid), "--name", "局域网聊天室")[1]
    report("exec -> login window shown", spread(to_login), f"goal < {LOGIN_GOAL_S} s",
           statistics.median(to_login) < LOGIN_GOAL_S)
    report("Enter -> chat window shown", spread(to_main), "no goal")
    report("exec -> chat window, without key wait", spread([a + b for a, b in zip(to_login, to_main)]),
           "no goal")

    # Idle CPU first, while the room holds just the peer. The program's first announcement goes
    # out 10 s after log-in; by then the peer, announcing every 10 s, is listed too.
    joined = f"{NICKNAME}{multihost.JOINED}"
    if not multihost.wait_until(lambda: joined in peer.bodies("public"), 20):
        raise RuntimeError("the peer never heard the program")
    time.sleep(1)
    before = cpu_seconds(pid)
    time.sleep(IDLE_SECONDS)
    used = cpu_seconds(pid) - before
    percent = used / IDLE_SECONDS * 100
    report(f"idle CPU over {IDLE_SECONDS} s, one peer", f"{percent:.3f} % ({used * 1000:.0f} ms)",
           f"goal < {IDLE_GOAL_PERCENT} %", percent < IDLE_GOAL_PERCENT)

    # Peak memory: presence first, the count checked, then the lines, which also keep
    # everyone from expiring.
    prepare_flood_addresses()
    flood(build, "presence")
    wait_until_read(pid)
    confirmed = count_is_confirmed(session, main_window, peer)
    flood(build, "lines", str(LINES_EACH_PANE))
    wait_until_read(pid)
    dropped = chat_sockets(pid)[1]
    if screenshot:
        from PIL import ImageGrab  # only needed here
        ImageGrab.grab(xdisplay=session.display).save(screenshot)
    peak = peak_memory_mib(pid)
    report("peak memory (VmHWM), flooded", f"{peak:.1f} MiB", f"goal < {MEMORY_GOAL_MIB} MiB",
           peak < MEMORY_GOAL_MIB)
    print(f"  {PARTICIPANTS} participants, {'confirmed' if confirmed else 'NOT confirmed'} in the "
          f"list; {LINES_EACH_PANE} public and {LINES_EACH_PANE} private lines sent; "
          f"{dropped} datagrams dropped")

    buffers = receive_buffers()
    second = BUSY_RATE * LARGEST_DATAGRAM_CHARGE
    report("receive buffers granted", " + ".join(f"{size / 2**20:.1f} MiB" for size in buffers),
           f"goal >= {second / 2**20:.1f} MiB each ({BUSY_RATE} x 2048 B)",
           bool(buffers) and min(buffers) >= second)
    sent, lost, read = busy_window_flood(build, pid)
    report(f"flood of {BUSY_RATE}/s, window busy 1 s of {BUSY_SECONDS}",
           f"{sent} sent, {sent - lost} received, {read} read and shown",
           "goal: none lost", lost == 0)


def remove_namespaces(hosts=(PROGRAM_HOST, PEER_HOST, FLOOD_HOST)):
    for host in [*hosts, "br"]:
        subprocess.run(["ip", "netns", "del", multihost.namespace(host)], capture_output=True)


def prepare(build):
    """Checks that the machine and the build hold what a measurement needs, and points the
    multi-host helpers at the build."""
    if os.geteuid() != 0:
        sys.exit("needs root, for the network namespaces")
    if tools_missing():
        sys.exit("missing: " + ", ".join(tools_missing()))
    for binary in ("app/lanchat", "tools/lanchat-peer", "bench/flood_sender"):
        if not os.access(os.path.join(build, binary), os.X_OK):
            sys.exit(f"missing {os.path.join(build, binary)}: build it first")
    multihost.TAG = f"lb{os.getpid() % 100000}"
    multihost.PEER = os.path.join(build, "tools", "lanchat-peer")
    # A terminated run unwinds like a failed one, so nothing is left behind.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build", help="build directory (default: build)")
    parser.add_argument("--runs", type=int, default=5, help="start-ups to time (default: 5)")
    parser.add_argument("--screenshot", help="save the flooded desktop here (PNG)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    prepare(build)
    print(f"lanchat: {os.path.join(build, 'app', 'lanchat')}, {args.runs} start-ups", flush=True)
    with contextlib.ExitStack() as stack:
        measure(build, args.runs, args.screenshot, stack)


if __name__ == "__main__":
    main()
