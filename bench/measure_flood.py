#!/usr/bin/env python3
"""Floods the real lanchat program with what an attacker on the LAN would send, one scenario
after another, the program started anew for each, and prints a row for each scenario:
  peak memory (VmHWM),
  the longest stall of the user-interface thread, from the program's own latency probe
  (LANCHAT_LATENCY_LOG), and how many stalls passed 200 ms,
  the largest gap between the program's presence datagrams, as a listener on a fourth host
  receives them (the program announces every 10 s),
  datagrams sent, received by the program's sockets (sent less the kernel's drops), and read
  (the namespace's UDP InDatagrams, which also counts the few presence datagrams meanwhile),
  whether a line typed into the entry line afterwards still reaches the listener and the peer,
  what the program sent to the flood's participants from the flood's start to the row's end, as
  its card handed it out: ARP requests and unicast datagrams (transfer hellos and answers,
  paced by the program: the most in any minute is noted).
The scenarios: 3000 public and 3000 private lines of plain text, of short lines split by CR
and LF, of "&", of one word without spaces, of Chinese (code page 936), the latter four each
filling a 2048-byte datagram; random garbage of every size from 0 to 2048 and a few larger;
presence from 10 000 addresses within 10 s, after which the program must list them all and
drop each 30 to 40 s after its packet.
The desktop and hosts are those of bench/measure_program.py, plus the listener.
Run as root from the repository:  python3 bench/measure_flood.py [BUILD_DIR]"""

import argparse
import bisect
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measure_program as bench  # noqa: E402
from measure_program import FLOOD_HOST, PEER_HOST, PROGRAM_HOST, multihost  # noqa: E402
from outgoing import Outgoing  # noqa: E402

LISTENER_HOST = 4
LINES = 3000  # public lines, and as many private ones
LINE_RATE = 2000
GARBAGE_ROUNDS = 3
CROWD = 10_000
CROWD_RATE = 1100  # presence datagrams a second: the crowd arrives within 10 s
PRESENCE_INTERVAL_S = 10
EXPIRY_GOAL_S = (30, 40)
STALL_GOAL_MS = 200
MEMORY_GOAL_FACTOR = 2  # hostile content against plain lines

# (label, flood_sender arguments after the participant count, participants)
SCENARIOS = [
    ("plain lines", ["lines", str(LINES), str(LINE_RATE), "plain"], bench.PARTICIPANTS),
    ("CR/LF lines", ["lines", str(LINES), str(LINE_RATE), "crlf"], bench.PARTICIPANTS),
    ('"&" lines', ["lines", str(LINES), str(LINE_RATE), "amp"], bench.PARTICIPANTS),
    ("unbroken words", ["lines", str(LINES), str(LINE_RATE), "word"], bench.PARTICIPANTS),
    ("Chinese lines", ["lines", str(LINES), str(LINE_RATE), "chinese"], bench.PARTICIPANTS),
    ("garbage 0-2048 B+", ["garbage", str(GARBAGE_ROUNDS), str(LINE_RATE)], bench.PARTICIPANTS),
    ("presence, 10 000 hosts", ["presence", str(CROWD_RATE)], CROWD),
]

# Prints, for every chat datagram from the program: arrival time on the monotonic clock that
# the program's latency probe also reads, kind, target, and text in hex.
LISTENER = r"""
import socket, struct, sys, time
program = sys.argv[1]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("", 6299))
while True:
    data, (host, _) = s.recvfrom(65536)
    if host != program or len(data) < 44 or not data.startswith(b"\x0cQTKPROVASIN1"):
        continue
    nick, _, machine, comment, target, _, text = struct.unpack_from("<7i", data, 16)
    at = 44 + nick + machine + comment
    print(f"{time.monotonic():.3f} {data[13]} {data[at:at + target].decode('latin-1')} "
          f"{data[at + target:at + target + text].hex()}", flush=True)
"""


class Listener:
    """A host that hears everything the program broadcasts."""

    def __init__(self):
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", multihost.namespace(LISTENER_HOST), sys.executable, "-c",
             LISTENER, multihost.address(PROGRAM_HOST)],
            stdout=subprocess.PIPE, text=True)
        self.heard = []  # (time, kind, target, text)
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            at, kind, target, text = (line.rstrip("\n").split(" ") + [""])[:4]
            with self.lock:
                self.heard.append((float(at), int(kind), target,
                                   bytes.fromhex(text).decode("gbk", "replace")))

    def presence_times(self, since):
        with self.lock:
            return [at for at, kind, _, _ in self.heard if kind == 0 and at >= since]

    def line(self, text):
        """When the line with this text arrived, and whom it was aimed at; None before."""
        with self.lock:
            return next(((at, target) for at, kind, target, said in self.heard
                         if kind in (1, 2) and said == text), None)

    def stop(self):
        self.process.terminate()
        self.process.wait()


def in_crowd(address):
    """Whether the address is one of the flood's participants, outside the chat segment."""
    return (address or "").startswith("10.77.") and not address.startswith(multihost.SUBNET + ".")


def latency_report(path):
    """The probe's figures: largest_ms, over_100ms, over_200ms, and stalls, (when, ms) each."""
    figures = {"stalls": []}
    with contextlib.suppress(FileNotFoundError):
        for line in open(path):
            name, *values = line.split()
            if name == "stall_at_ms":
                figures["stalls"].append((int(values[0]) / 1000, int(values[1])))
            else:
                figures[name] = int(values[0])
    return figures


def largest_gap(times, until):
    """The longest time between presence datagrams, up to until (a rhythm that stopped shows)."""
    points = sorted(times) + [until]
    return max((b - a for a, b in zip(points, points[1:])), default=until)


def flood(build, scenario):
    """Runs the flood; how many datagrams went, and when the first and the last."""
    said = subprocess.run(bench.flood_command(build, *scenario.what, count=scenario.participants),
                          check=True, capture_output=True, text=True, timeout=300).stdout
    _, sent, _, first, _, last = said.split()
    return int(sent), float(first), float(last)


class Scenario:
    def __init__(self, label, what, participants):
        self.label, self.what, self.participants = label, what, participants
        self.row = {}
        self.notes = []


class FloodRun:
    def __init__(self, build, stack):
        self.build = build
        work = tempfile.mkdtemp(prefix="lanchat-flood-")
        stack.callback(shutil.rmtree, work, True)
        hosts = (PROGRAM_HOST, PEER_HOST, FLOOD_HOST, LISTENER_HOST)
        stack.callback(bench.remove_namespaces, hosts)
        multihost.Network(list(hosts))
        bench.prepare_flood_addresses(CROWD)
        self.session = bench.XSession()
        stack.callback(self.session.close)
        self.peer = multihost.Peer(PEER_HOST)
        stack.callback(self.peer.stop)
        self.listener = Listener()
        stack.callback(self.listener.stop)
        self.outgoing = Outgoing(multihost.namespace(PROGRAM_HOST))
        stack.callback(self.outgoing.stop)
        self.latency_log = os.path.join(work, "latency")
        self.lines_typed = 0
        self.program = bench.Program(self.session, build, work,
                                     [f"LANCHAT_LATENCY_LOG={self.latency_log}"])
        stack.callback(self.program.stop)

    def send_aimed_line(self, main_window, text, *presses):
        typing = time.monotonic()
        bench.send_aimed_line(self.session, main_window, text, *presses)
        sent = time.monotonic()
        self.events.append((typing, sent + 0.5, "while a line was typed"))
        return sent

    def cause(self, at):
        ticks = [(tick - 0.1, tick + 1, "at a presence tick") for tick in
                 self.listener.presence_times(at - 1)]
        # The flood first, then the ticks (the expiry pass runs in one), then the lines typed.
        return next((what for start, end, what in self.events[:1] + ticks + self.events[1:]
                     if start <= at <= end), "by itself")

    def aim(self, main_window, text, *presses):
        """When a line sent after the presses in the list went, and whom the listener heard it
        aimed at: None when no line came, which is when the program aims at itself (it only
        echoes that) while a line to everyone still goes out. A line lost on a loaded desktop
        is typed again."""
        for _ in range(3):
            self.lines_typed += 1
            said = f"{text} ({self.lines_typed})"  # each line its own, for the listener
            sent = self.send_aimed_line(main_window, said, *presses)
            if multihost.wait_until(lambda: self.listener.line(said), 3):
                return self.listener.line(said)
            if presses and self.aim(main_window, "to all"):
                return sent, None
        return None

    def typed_line_goes_out(self, main_window, text):
        self.send_aimed_line(main_window, text)
        return multihost.wait_until(lambda: self.listener.line(text) is not None and
                                    text in self.peer.bodies("public"), 5)

    def run(self, scenario, number):
        with contextlib.suppress(FileNotFoundError):
            os.remove(self.latency_log)
        bench.start_and_log_in(self.session, self.program)
        started = time.monotonic()
        pid = self.program.process.pid
        main_window = bench.wait_for_window(self.session, "--pid", str(pid), "--name",
                                            "局域网聊天室")[1]
        # The program's first announcement, 10 s after log-in; by then it has heard the peer.
        if not multihost.wait_until(lambda: self.listener.presence_times(started), 15):
            raise RuntimeError("the program never announced itself")
        time.sleep(1)

        dropped = bench.chat_sockets(pid)[1]
        read = multihost.udp_datagrams_read(PROGRAM_HOST)
        sent, flood_start, flood_end = flood(self.build, scenario)
        try:
            bench.wait_until_read(pid)
        except RuntimeError:
            scenario.notes.append("not everything was read within 120 s")
        except OSError:
            pass  # the program is gone; said below
        # When the program was busy with what: the flood until it had read it all, each
        # presence tick (and the expiry pass behind it), and each line typed.
        self.events = [(flood_start, time.monotonic(), "while flooded")]
        if self.program.process.poll() is not None:
            scenario.row["crash"] = f"exit {self.program.process.returncode}"
            return
        scenario.row["sent"] = sent
        scenario.row["received"] = scenario.row["sent"] - (bench.chat_sockets(pid)[1] - dropped)
        scenario.row["read"] = multihost.udp_datagrams_read(PROGRAM_HOST) - read

        if scenario.what[0] == "presence":
            self.watch_the_crowd(scenario, main_window, flood_start, flood_end)
        else:
            # A tick after the flood, so the rhythm is judged across all of it.
            read_at = time.monotonic()
            multihost.wait_until(lambda: self.listener.presence_times(read_at),
                                 PRESENCE_INTERVAL_S + 2)

        scenario.row["typed"] = self.typed_line_goes_out(main_window, f"still here {number}")
        time.sleep(1.2)  # the probe rewrites its file every second
        if self.program.process.poll() is not None:
            scenario.row["crash"] = f"exit {self.program.process.returncode}"
            return
        scenario.row["crash"] = "no"
        scenario.row["peak"] = bench.peak_memory_mib(pid)
        latency = latency_report(self.latency_log)
        scenario.row["stall"] = latency.get("largest_ms", -1)
        scenario.row["over200"] = latency.get("over_200ms", -1)
        scenario.notes += [f"stall of {ms} ms at {at - flood_start:+.1f} s from the flood's start, "
                           f"{self.cause(at)}" for at, ms in latency["stalls"] if at >= flood_start]
        scenario.row["gap"] = largest_gap(self.listener.presence_times(started), time.monotonic())
        self.count_what_went_to_the_flood(scenario, flood_start)
        self.program.stop()

    def count_what_went_to_the_flood(self, scenario, flood_start):
        asked = [whom for whom in self.outgoing.arp_requests(flood_start) if in_crowd(whom)]
        sent = [(at, kind) for at, whom, kind in self.outgoing.datagrams(flood_start)
                if in_crowd(whom)]
        scenario.row["arp"] = len(asked)
        scenario.row["unicast"] = len(sent)
        if sent:
            times = [at for at, _ in sent]
            most = max(bisect.bisect_left(times, t + 60) - n for n, t in enumerate(times))
            kinds = sorted({kind for _, kind in sent})
            scenario.notes.append(
                f"to the flood: {len(asked)} ARP requests for {len(set(asked))} addresses, "
                f"{len(sent)} unicast datagrams (kinds {kinds}), at most {most} in a minute, "
                f"the last {times[-1] - flood_start:.1f} s after the flood's start")

    def watch_the_crowd(self, scenario, main_window, flood_start, flood_end):
        """Whether the list holds all of the crowd, and when the program drops its first and its
        last member. The program aims a line at the list's last row, then, every few seconds, at
        its fourth (after everyone, the peer and the program itself): the first member while it is
        listed, a later member once earlier ones went, no member once all went (the program
        itself then, a line that only its own pane shows). A line aimed at everyone means the
        member went between the key presses and Return, and is asked again. Each drop happens at
        a presence tick, right after the announcement, so the tick between two answers dates it."""
        last = bench.source_address(scenario.participants - 1)
        aimed = (self.aim(main_window, "last row", ("End", 1)) or (0, None))[1]
        scenario.notes.append(f"all {scenario.participants} listed: "
                              f"{'yes' if aimed == last else 'NO'} (the last row is {aimed})")

        answers = []  # (time, aimed at)
        time.sleep(max(0, flood_start + 27 - time.monotonic()))
        deadline = flood_end + EXPIRY_GOAL_S[1] + PRESENCE_INTERVAL_S
        while time.monotonic() < deadline:
            answer = self.aim(main_window, "row four", ("Down", 3))
            if answer is None:
                break
            if answer[1] != multihost.BROADCAST:
                answers.append(answer)
                if not in_crowd(answer[1]):
                    break
            time.sleep(1)

        def dropped_at(gone):
            """The first tick after the last answer before the drop, when an answer after the
            drop came."""
            before = [at for at, target in answers if not gone(target)]
            if len(before) == len(answers):
                return None
            ticks = self.listener.presence_times(before[-1] if before else flood_start)
            return ticks[0] if ticks else None

        scenario.notes.append("the fourth row over time: " + ", ".join(
            f"{at - flood_start:+.1f} s {target}" for at, target in answers))
        self.check_the_peer_is_left(scenario, main_window)
        first = bench.FIRST_SOURCE
        first_gone = dropped_at(lambda target: target != first)
        all_gone = dropped_at(lambda target: not in_crowd(target))
        for who, gone, packet in (("first", first_gone, flood_start), ("last", all_gone, flood_end)):
            if gone is None:
                scenario.notes.append(f"the {who} member was still listed at the end")
            else:
                after = gone - packet
                verdict = "ok" if EXPIRY_GOAL_S[0] <= after <= EXPIRY_GOAL_S[1] else "MISSED"
                scenario.notes.append(f"the {who} member dropped {after:.1f} s after its packet "
                                      f"(goal {EXPIRY_GOAL_S[0]}-{EXPIRY_GOAL_S[1]} s): {verdict}")

    def check_the_peer_is_left(self, scenario, main_window):
        """Whether the peer is still listed, in the second or third row: the crowd must not take
        anyone else with it."""
        left = {(self.aim(main_window, f"row {row + 1}", ("Down", row)) or (0, "?"))[1]
                for row in (1, 2)}
        scenario.notes.append("the peer still listed: " +
                              ("yes" if multihost.address(PEER_HOST) in left else
                               f"NO, rows 2-3 are {sorted(map(str, left))}"))


def print_table(scenarios):
    print(f"{'scenario':<24}{'peak RSS':>11}{'stall':>9}{'>200ms':>8}{'presence gap':>14}"
          f"{'sent':>8}{'received':>10}{'read':>8}{'ARP out':>9}{'unicast out':>13}  "
          f"{'typed line':<11}crash")
    for s in scenarios:
        r = s.row
        if r.get("crash", "no") != "no":
            print(f"{s.label:<24}  CRASHED ({r['crash']})")
            continue
        print(f"{s.label:<24}{r['peak']:>7.1f} MiB{r['stall']:>6} ms{r['over200']:>8}"
              f"{r['gap']:>12.1f} s{r['sent']:>8}{r['received']:>10}{r['read']:>8}"
              f"{r['arp']:>9}{r['unicast']:>13}  "
              f"{'goes out' if r['typed'] else 'LOST':<11}{r['crash']}")


def print_verdicts(scenarios):
    plain = scenarios[0].row.get("peak")
    for s in scenarios:
        r = s.row
        if "peak" in r and plain and s is not scenarios[0]:
            factor = r["peak"] / plain
            s.notes.append(f"peak RSS {factor:.2f} x plain (goal <= {MEMORY_GOAL_FACTOR}): "
                           f"{'ok' if factor <= MEMORY_GOAL_FACTOR else 'MISSED'}")
        if r.get("gap", 0) > PRESENCE_INTERVAL_S + 1:
            s.notes.append(f"presence rhythm broken: {r['gap']:.1f} s without an announcement")
        for note in s.notes:
            print(f"  {s.label}: {note}")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build", help="build directory (default: build)")
    parser.add_argument("--only", help="run only the scenarios whose label contains this")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    bench.prepare(build)
    scenarios = [Scenario(*s) for s in SCENARIOS if not args.only or args.only in s[0]]
    print(f"lanchat: {os.path.join(build, 'app', 'lanchat')}, {len(scenarios)} scenarios",
          flush=True)
    with contextlib.ExitStack() as stack:
        flood_run = FloodRun(build, stack)
        for scenario in scenarios:
            started = time.monotonic()
            flood_run.run(scenario, scenarios.index(scenario))
            flood_run.program.stop()
            print(f"  done: {scenario.label} ({time.monotonic() - started:.0f} s)", flush=True)
    print_table(scenarios)
    print_verdicts(scenarios)


if __name__ == "__main__":
    main()
