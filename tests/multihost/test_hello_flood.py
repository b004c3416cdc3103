#!/usr/bin/env python3
"""A crowd of forged participants against file transfer's hellos, for real: lanchat-peer receive
on one host hears presence datagrams from 2000 addresses that flood_sender on another host speaks
from, 300 of them twice, while a lanchat peer it met before comes back and a new one arrives.
What the program sends is read off its card (outgoing.py). It may greet the crowd only as its
hello pacer allows: nobody heard once, 100 new addresses in the minute, and none of those still
waiting when they left; the peer it met before is answered at once all the same, and the new one
gets its turn once the crowd is gone. Needs root; skipped (exit 77) otherwise."""

import bisect
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import test_multihost as mh  # noqa: E402
from outgoing import Outgoing  # noqa: E402
from polling import wait_until  # noqa: E402
from test_transfer import Program, write  # noqa: E402

# The bridge and hosts of the chat tests, under names and addresses of this test's own (set
# after test_transfer has set its own).
mh.TAG = f"lh{os.getpid() % 100000}"
mh.SUBNET = "10.81.0"
namespace, address, run = mh.namespace, mh.address, mh.run

PROGRAM, FORGER, KNOWN, NEWCOMER = 1, 2, 3, 4
FLOOD_SENDER = os.environ.get("LANCHAT_FLOOD_SENDER", "build/bench/flood_sender")
CROWD_PREFIX = "10.82."
FIRST_MEMBER = 0x0A520001  # 10.82.0.1
CROWD, TWICE = 2000, 300
RATE = 1000  # presence datagrams a second
HELLO, ANSWER = 40, 41
NEW_ADDRESSES_PER_MINUTE = 100
WIRE_JITTER_S = 0.5
WATCH_SECONDS = 70  # from the crowd's first packet: past the minute, and the crowd gone


def member(n):
    value = FIRST_MEMBER + n
    return ".".join(str(value >> shift & 255) for shift in (24, 16, 8, 0))


def flood(count):
    """Presence from the first count members, one each; when the first went."""
    said = subprocess.run(["ip", "netns", "exec", namespace(FORGER), FLOOD_SENDER,
                           address(PROGRAM), member(0), str(count), "presence", str(RATE)],
                          check=True, capture_output=True, text=True, timeout=60).stdout
    return float(said.split()[3])


class HelloFlood(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.network = mh.Network([PROGRAM, FORGER, KNOWN, NEWCOMER])
        commands = "".join(f"addr add {member(n)}/32 dev eth0\n" for n in range(CROWD))
        subprocess.run(["ip", "-n", namespace(FORGER), "-batch", "-"], input=commands.encode(),
                       check=True)
        # The crowd is on the program's link, as forged neighbours are: each greeting asks ARP.
        run("ip", "-n", namespace(PROGRAM), "route", "add", f"{CROWD_PREFIX}0.0/16", "dev", "eth0")
        cls.folder = tempfile.mkdtemp(prefix="lanchat-hello-flood-")

    @classmethod
    def tearDownClass(cls):
        cls.network.remove()
        subprocess.run(["rm", "-rf", cls.folder])

    def start(self, host, mode, *arguments):
        program = Program(host, mode, *arguments)
        self.addCleanup(program.stop)
        return program

    def greetings(self, to, since=0.0):
        """(time, kind) of each hello and answer the program sent to the address."""
        return [(at, kind) for at, whom, kind in self.outgoing.datagrams(since)
                if whom == to and kind in (HELLO, ANSWER)]

    def test_the_crowd_is_greeted_as_paced_and_real_peers_still_are(self):
        self.outgoing = Outgoing(namespace(PROGRAM))
        self.addCleanup(self.outgoing.stop)
        program = self.start(PROGRAM, "receive", "--into", os.path.join(self.folder, "program"))
        self.assertTrue(wait_until(lambda: program.err, 5))  # it has started: its welcome
        known = self.start(KNOWN, "receive", "--into", os.path.join(self.folder, "known"))
        # Each announces twice at start: the program greets the peer, whose answer proves it a
        # lanchat program.
        self.assertTrue(wait_until(lambda: self.greetings(address(KNOWN)), 5))

        crowd_start = flood(CROWD)
        flood(TWICE)
        # The peer comes back as a new program, which sends a file once it learns that the
        # program can receive one: from the program's answer to its hello, as the program
        # greeted the address within the hour.
        known.stop()
        restarted = time.monotonic()
        path = os.path.join(self.folder, "from", "a.txt")
        write(path, b"abc")
        back = self.start(KNOWN, "send", "--to", address(PROGRAM), path)
        self.start(NEWCOMER, "receive", "--into", os.path.join(self.folder, "newcomer"))
        self.assertEqual(back.finish(40), 0, back.out + back.err)

        time.sleep(max(0.0, crowd_start + WATCH_SECONDS - time.monotonic()))
        to_crowd = [(at, whom, kind) for at, whom, kind in self.outgoing.datagrams(crowd_start)
                    if whom.startswith(CROWD_PREFIX)]
        met = [at for at, _ in self.greetings(address(KNOWN)) if at < crowd_start]
        newcomer = [at for at, _ in self.greetings(address(NEWCOMER))]
        # Greetings to addresses never met before: 100 in any minute, the peer's hello included.
        # The minute is the program's, from when it sent; what the wire shows may be late by a
        # few milliseconds for one greeting and not for another, so the window is cut short by
        # half a second: the newcomer, greeted as the minute ends, must not count as the 101st.
        unmet = sorted(met + [at for at, _, _ in to_crowd] + newcomer)
        self.assertLessEqual(max(bisect.bisect_left(unmet, at + 60 - WIRE_JITTER_S) - n
                                 for n, at in enumerate(unmet)), NEW_ADDRESSES_PER_MINUTE)
        # The crowd: the first heard twice, at once, as many as the minute had left; nobody
        # heard once; none of the others, who left waiting.
        greeted = [member(n) for n in range(NEW_ADDRESSES_PER_MINUTE - len(met))]
        self.assertEqual(sorted(whom for _, whom, _ in to_crowd), sorted(greeted))
        self.assertEqual({kind for _, _, kind in to_crowd}, {HELLO})
        self.assertLess(max(unmet[:NEW_ADDRESSES_PER_MINUTE]) - crowd_start, 8)
        asked = [whom for whom in self.outgoing.arp_requests(crowd_start)
                 if whom.startswith(CROWD_PREFIX)]
        self.assertLessEqual(set(asked), set(greeted))
        self.assertLessEqual(len(asked), 3 * len(greeted))

        # The peer met before: answered while the crowd's minute was spent.
        answers = self.greetings(address(KNOWN), restarted)
        self.assertEqual([kind for _, kind in answers], [ANSWER])
        self.assertLess(answers[0][0], unmet[0] + 60)
        # The new one: once, when the minute was over.
        self.assertEqual(len(newcomer), 1, newcomer)
        self.assertGreaterEqual(newcomer[0], unmet[0] + 59.5)

if __name__ == "__main__":
    sys.exit(mh.main())
