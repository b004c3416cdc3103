#!/usr/bin/env python3
"""Measures the resting memory of the real lanchat program beside iptux, the LAN messenger
Debian ships: lanchat logged in and left idle, then iptux left idle, each for the same time
under a fresh HOME and XDG folders of its own, on the same throwaway desktop (Xvfb, openbox,
trayer) with a private session bus, in a network namespace whose only card is wired to another
of its own (nothing leaves it). Prints VmHWM and VmRSS of both, the parts of the resident
memory (/proc/PID/smaps_rollup) and the ratio lanchat / iptux. Goal: VmHWM ratio <= 0.5.
Run as root from the repository:  python3 bench/measure_idle_memory.py [BUILD_DIR]
BUILD_DIR (default build) must hold app/lanchat. What the desktop needs (tools/install-deps.sh)
and iptux are installed with apt-get first when missing.
--setting History.Enabled=0 and --no-bus, for lanchat only, show what a part costs at rest."""

import argparse
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
INSTALL_DEPS = os.path.join(HERE, "..", "tools", "install-deps.sh")
sys.path.insert(0, HERE)
import measure_files  # noqa: E402
import measure_program as program_bench  # noqa: E402
from measure_program import XSession, multihost, tools_missing  # noqa: E402

multihost.TAG = f"lm{os.getpid() % 100000}"
HOST = program_bench.PROGRAM_HOST
RATIO_GOAL = 0.5
STATUS_FIELDS = ("VmHWM", "VmRSS", "Threads")
SMAPS_FIELDS = ("Rss", "Pss", "Pss_Anon", "Pss_File", "Private_Dirty", "Shared_Clean")


def install_missing(with_iptux):
    """The desktop's tools as the tests get them, and iptux, the baseline, in the same way."""
    subprocess.run(["bash", INSTALL_DEPS], check=True)
    if with_iptux and shutil.which("iptux") is None:
        subprocess.run(["apt-get", "update", "-qq"], check=True)
        subprocess.run(["apt-get", "install", "-y", "-qq", "--no-install-recommends", "iptux"],
                       check=True, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def private_folders(root):
    """A fresh HOME and XDG folders under root, as NAME=value pairs."""
    folders = {"HOME": "home", "XDG_CONFIG_HOME": "home/.config", "XDG_DATA_HOME": "home/.local/share",
               "XDG_CACHE_HOME": "home/.cache", "XDG_STATE_HOME": "home/.local/state"}
    pairs = []
    for name, relative in folders.items():
        path = os.path.join(root, relative)
        os.makedirs(path, exist_ok=True)
        pairs.append(f"{name}={path}")
    return pairs


def start_bus(work):
    """A session bus on a socket file: the namespace cannot reach the abstract sockets of the
    host's, which dbus-daemon would otherwise listen on."""
    socket = os.path.join(work, "bus")
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", f"--address=unix:path={socket}"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    multihost.wait_until(lambda: os.path.exists(socket), 5)
    return bus, f"DBUS_SESSION_BUS_ADDRESS=unix:path={socket}"


def figures(pid):
    """The status and smaps_rollup figures named above, in kB (Threads as a count)."""
    found = {}
    for path, names in ((f"/proc/{pid}/status", STATUS_FIELDS),
                        (f"/proc/{pid}/smaps_rollup", SMAPS_FIELDS)):
        for line in open(path):
            name, _, value = line.partition(":")
            if name in names:
                found[name] = int(value.split()[0])
    return found


def largest_mappings(pid, count):
    """The files (or [heap], [anon] ...) holding the most resident memory, in kB."""
    resident = {}
    name = None
    for line in open(f"/proc/{pid}/smaps"):
        first, _, rest = line.partition(" ")
        if "-" in first and not first.endswith(":"):
            fields = rest.split(None, 4)
            name = fields[4].strip() if len(fields) > 4 else "[anon]"
        elif first == "Rss:":
            resident[name] = resident.get(name, 0) + int(rest.split()[0])
    return sorted(resident.items(), key=lambda item: -item[1])[:count]


def lanchat_at_rest(session, build, work, environment, settings, idle, mappings):
    folder = tempfile.mkdtemp(dir=work)
    program = program_bench.Program(session, build, folder,
                                    [*private_folders(folder), *environment])
    with open(os.path.join(program.folder, "lanchat.ini"), "ab") as ini:
        for section, key, value in settings:
            ini.write(f"[{section}]\r\n{key}={value}\r\n".encode())
    try:
        program_bench.start_and_log_in(session, program)
        time.sleep(idle)
        for name, size in largest_mappings(program.process.pid, mappings):
            print(f"  {size / 1024:6.1f} MiB  {name}")
        return figures(program.process.pid)
    finally:
        program.stop()


def iptux_at_rest(session, work, environment, idle):
    folder = tempfile.mkdtemp(dir=work)
    # ip netns exec and env both exec, so the process id is iptux's own.
    process = subprocess.Popen(
        ["ip", "netns", "exec", multihost.namespace(HOST), "env", f"DISPLAY={session.display}",
         f"XDG_RUNTIME_DIR={folder}", "LANG=C.UTF-8", *private_folders(folder), *environment,
         "iptux"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        program_bench.wait_for_window(session, "--pid", str(process.pid))
        time.sleep(idle)
        return figures(process.pid)
    finally:
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def show(label, found):
    parts = "  ".join(f"{name} {found[name] / 1024:.1f}" for name in SMAPS_FIELDS)
    print(f"{label:8} VmHWM {found['VmHWM'] / 1024:6.1f} MiB  VmRSS {found['VmRSS'] / 1024:6.1f} MiB"
          f"  threads {found['Threads']}  ({parts} MiB)", flush=True)


def parse_setting(text):
    """Section.Key=value, for lanchat.ini."""
    name, _, value = text.partition("=")
    section, _, key = name.partition(".")
    if not key or not value:
        raise argparse.ArgumentTypeError("expected Section.Key=value")
    return section, key, value


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build", help="build directory (default: build)")
    parser.add_argument("--idle", type=float, default=20, help="seconds left idle (default: 20)")
    parser.add_argument("--setting", type=parse_setting, action="append", default=[],
                        help="Section.Key=value added to lanchat.ini, e.g. History.Enabled=0")
    parser.add_argument("--env", action="append", default=[],
                        help="NAME=value for lanchat, e.g. MALLOC_ARENA_MAX=2")
    parser.add_argument("--no-bus", action="store_true", help="lanchat without a session bus")
    parser.add_argument("--mappings", type=int, default=0,
                        help="also list lanchat's N mappings holding the most resident memory")
    parser.add_argument("--lanchat-only", action="store_true", help="leave iptux out")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    if os.geteuid() != 0:
        sys.exit("needs root")
    install_missing(not args.lanchat_only)
    missing = tools_missing() + ([] if args.lanchat_only or shutil.which("iptux") else ["iptux"])
    if missing:
        sys.exit("still missing: " + ", ".join(missing))
    if not os.access(os.path.join(build, "app", "lanchat"), os.X_OK):
        sys.exit(f"missing {build}/app/lanchat: build it first")
    with contextlib.ExitStack() as stack:
        work = tempfile.mkdtemp(prefix="lanchat-idle-")
        stack.callback(shutil.rmtree, work, True)
        stack.callback(subprocess.run, ["ip", "netns", "del", multihost.namespace(HOST)],
                       capture_output=True)
        measure_files.make_namespace()
        session = XSession()
        stack.callback(session.close)
        bus, address = start_bus(work)
        stack.callback(bus.terminate)
        # Without a bus: an address nobody listens on, so that libdbus does not start one.
        lanchat_bus = f"DBUS_SESSION_BUS_ADDRESS=unix:path={work}/no-bus" if args.no_bus else address
        lanchat = lanchat_at_rest(session, build, work, [lanchat_bus, *args.env], args.setting,
                                  args.idle, args.mappings)
        show("lanchat", lanchat)
        if args.lanchat_only:
            return
        iptux = iptux_at_rest(session, work, [address], args.idle)
        show("iptux", iptux)
        ratio = lanchat["VmHWM"] / iptux["VmHWM"]
        print(f"ratio    VmHWM {ratio:.2f}  VmRSS {lanchat['VmRSS'] / iptux['VmRSS']:.2f}  "
              f"goal VmHWM <= {RATIO_GOAL}: {'ok' if ratio <= RATIO_GOAL else 'MISSED'}")


if __name__ == "__main__":
    main()
