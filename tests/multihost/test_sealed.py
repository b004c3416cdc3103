#!/usr/bin/env python3
"""Sealed private lines between lanchat programs for real: chat peers in network namespaces
joined by a bridge, each with a data folder (and so an identity key) of its own. What crosses
the links is recorded; links lose and duplicate datagrams through nftables; peers leave, come
back elsewhere, are imitated and change keys; a participant of the room's original protocol
records what reaches it. Needs root; skipped (exit 77) otherwise.

Every program runs on this one machine as the same user, so all have the same machine
identification (the host name and the login name): the nickname alone tells two users apart,
and a look-alike has only to take another's nickname."""

import collections
import contextlib
import json
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import test_multihost as mh  # noqa: E402
from capture import Capture  # noqa: E402
from original_peer import PRESENCE, PRIVATE, PUBLIC, OriginalPeer, fields  # noqa: E402
from polling import wait_until  # noqa: E402

# The bridge and hosts of the chat tests, under names and addresses of this test's own.
mh.TAG = f"lq{os.getpid() % 100000}"
mh.SUBNET = "10.84.0"
namespace, address, run = mh.namespace, mh.address, mh.run

ALICE, BOB, MOVED, FORGER, RECORDER, CAROL = 1, 2, 3, 4, 5, 6
HELLO, TRANSPORT = 40, 46
PORT = 6299


class Program(mh.JsonPeer):
    """lanchat-peer chat --json under a nickname, with a data folder; when it started."""

    def __init__(self, host, nickname, home, *options):
        self.started = time.monotonic()
        super().__init__(host, "--nick", nickname, *options, data_home=home)
        self.address = address(host)

    def events(self, event):
        return [o for o in self.objects() if o.get("event") == event]

    def lines_from(self, sender):
        """The private lines shown from the participant at the address."""
        return [o for o in self.objects()
                if o.get("pane") == "for-me" and o["private"] and o["sender"] == sender]

    def texts_from(self, sender):
        return [o["text"] for o in self.lines_from(sender)]

    def own_ids(self, texts):
        """The ids of the user's own sealed lines with these texts, in their order, once all
        were shown."""
        def ids():
            shown = {o["text"]: o["id"] for o in self.objects() if "id" in o and "event" not in o}
            return [shown.get(text) for text in texts]

        wait_until(lambda: None not in ids(), 5)
        return ids()

    def reached(self, event, ids):
        """Whether each of the user's lines has had the event."""
        seen = {o["id"] for o in self.events(event)}
        return None not in ids and set(ids) <= seen


def forged_line(source, to, text, nickname):
    """A plain private line, in a UDP datagram from source to the chat port of to, as a raw
    socket sends it: the whole IP header written here, the source address whatever it says."""
    payload = mh.chat_packet(nickname, PRIVATE, to.encode(), text.encode("gbk"))
    udp = struct.pack("!4H", PORT, PORT, 8 + len(payload), 0) + payload
    return struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0, 64, socket.IPPROTO_UDP, 0,
                       socket.inet_aton(source), socket.inet_aton(to)) + udp


def send_raw_packets(from_host, packets):
    """(destination, IP packet) pairs from a raw socket on a host; the kernel fills in the
    header's checksum."""
    script = ("import socket,sys\n"
              "s=socket.socket(socket.AF_INET,socket.SOCK_RAW,socket.IPPROTO_RAW)\n"
              "for line in sys.stdin:\n"
              " to,packet=line.split()\n"
              " s.sendto(bytes.fromhex(packet),(to,0))\n")
    subprocess.run(["ip", "netns", "exec", namespace(from_host), sys.executable, "-c", script],
                   input="".join(f"{to} {packet.hex()}\n" for to, packet in packets).encode(),
                   check=True)


LOSSY_TABLE = "sealedloss"


def lossy_link(host, peer, loss, duplication):
    """What the host sends to the peer's chat port is dropped at the given percentage, and
    what is left is sent twice at the other."""
    rules = f"""
table ip {LOSSY_TABLE} {{
  chain out {{
    type filter hook output priority 0; policy accept;
    ip daddr {address(peer)} udp dport {PORT} numgen random mod 100 < {loss} counter drop
    ip daddr {address(peer)} udp dport {PORT} numgen random mod 100 < {duplication} counter \
dup to {address(peer)} device "eth0"
  }}
}}
"""
    subprocess.run(["ip", "netns", "exec", namespace(host), "nft", "-f", "-"], input=rules.encode(),
                   check=True)


def lossy_counts(host):
    """How many datagrams the host's lossy link dropped and duplicated."""
    listed = subprocess.run(["ip", "netns", "exec", namespace(host), "nft", "--json", "list",
                             "table", "ip", LOSSY_TABLE], check=True, capture_output=True).stdout
    counts = []
    for item in json.loads(listed)["nftables"]:
        for statement in item.get("rule", {}).get("expr", []):
            if "counter" in statement:
                counts.append(statement["counter"]["packets"])
    return counts


class SealedLines(unittest.TestCase):
    """Alice (host 1) writes privately to Bob (host 2). Alice's link is recorded throughout, and
    a participant of the original protocol (host 5) is listening throughout."""

    @classmethod
    def setUpClass(cls):
        hosts = [ALICE, BOB, MOVED, FORGER, RECORDER, CAROL]
        try:
            cls.network = mh.Network(hosts)
            cls.folder = tempfile.mkdtemp(prefix="lanchat-sealed-hosts-")
            cls.wire = Capture(namespace(ALICE))
            cls.recorder = OriginalPeer(RECORDER)
        except BaseException:
            for host in [*hosts, "br"]:
                subprocess.run(["ip", "netns", "del", namespace(host)], capture_output=True)
            raise
        cls.programs = []  # every program of the run, for the recorder's test

    @classmethod
    def tearDownClass(cls):
        for part in ("recorder", "wire"):
            if hasattr(cls, part):
                getattr(cls, part).stop()
        cls.network.remove()
        subprocess.run(["rm", "-rf", cls.folder])

    def home(self, name):
        """A data folder for one user, kept across the user's programs in one test."""
        path = os.path.join(self.folder, f"{self.id().rsplit('.', 1)[1]}-{name}")
        os.makedirs(path, exist_ok=True)
        return path

    def start(self, host, nickname, home, *options):
        """A chat program, stopped at the end of the test; once it has started."""
        program = Program(host, nickname, home, *options)
        self.programs.append(program)
        self.addCleanup(program.stop)
        self.assertTrue(wait_until(program.objects, 5), f"{nickname} did not start")
        return program

    def alice_and_bob(self, bob_home=None):
        """Bob, then Alice writing privately to him; once their programs made a session."""
        bob = self.start(BOB, "Bob", bob_home or self.home("bob"))
        alice = self.start(ALICE, "Alice", self.home("alice"), "--to", address(BOB), "--private")
        self.greet(bob)
        self.wait_for_session(alice, bob)
        return alice, bob

    @staticmethod
    def greet(program):
        """The program's user says hello in public, twice: heard twice, the program is greeted
        by the others at once, not after its first two presences, 10 s apart."""
        for _ in range(2):
            program.send(f"hello from {program.address} 大家好")

    def wait_for_session(self, one, other):
        """Until a sealed datagram passed between the two programs, since the later began."""
        since = max(one.started, other.started)
        pair = {one.address, other.address}
        self.assertTrue(wait_until(lambda: any(
            {source, to} == pair and payload[13] == TRANSPORT
            for _, source, to, payload, _ in self.wire.chat_datagrams(since)), 10),
            "the two programs made no session")

    def send_lines(self, sender, receiver, texts, timeout):
        """Sends the lines and waits until the receiver showed them all and the sender had
        each reported delivered; their ids."""
        for text in texts:
            sender.send(text)
        shown = lambda: [t for t in receiver.texts_from(sender.address) if t in texts]
        self.assertTrue(wait_until(lambda: len(shown()) >= len(texts), timeout), shown())
        ids = sender.own_ids(texts)
        self.assertTrue(wait_until(lambda: sender.reached("delivered", ids), timeout),
                        sender.events("delivered"))
        return ids

    def test_1_a_sealed_line_shows_no_text_on_the_receivers_link(self):
        listener = Capture(namespace(BOB))
        self.addCleanup(listener.stop)
        alice, bob = self.alice_and_bob()
        # Each line, and parts of it that must not show either.
        secrets = {"今晚八点，老地方见，暗号是红灯笼": ["老地方", "红灯笼"],
                   "sealed-marker-Q7x2 meet at the north gate": ["marker-Q7x2", "north gate"]}
        since = time.monotonic()
        self.send_lines(alice, bob, list(secrets), 5)
        for line in bob.lines_from(address(ALICE)):
            self.assertEqual((line["sealed"], line["suspect"]), (True, False), line)
        # The capture would have caught them in plain: Bob's public line is there as sent.
        public = "公开的话 public-marker-K3"
        bob.send(public)
        self.assertTrue(wait_until(lambda: public.encode("gbk") in b"".join(listener.raw()), 5))
        sealed = lambda: [d for d in listener.chat_datagrams(since)
                          if d[1:3] == (address(ALICE), address(BOB)) and d[3][13] == TRANSPORT]
        self.assertTrue(wait_until(lambda: len(sealed()) >= len(secrets), 5))
        frames = b"".join(listener.raw())
        for secret, parts in secrets.items():
            for text in (secret, *parts):
                for encoding in ("gbk", "utf-8"):
                    self.assertNotIn(text.encode(encoding), frames, (text, encoding))

    def test_2_every_line_arrives_once_and_in_order_across_loss_and_duplication(self):
        alice, bob = self.alice_and_bob()
        for host, peer in ((ALICE, BOB), (BOB, ALICE)):
            lossy_link(host, peer, loss=25, duplication=25)
            self.addCleanup(run, "ip", "netns", "exec", namespace(host), "nft", "delete", "table",
                            "ip", LOSSY_TABLE)
        since = time.monotonic()
        texts = [f"丢包线 {n:02d}" for n in range(50)]
        ids = self.send_lines(alice, bob, texts, 90)
        time.sleep(0.5)  # any late copy
        self.assertEqual([t for t in bob.texts_from(address(ALICE)) if t in texts], texts)
        for line in bob.lines_from(address(ALICE)):
            self.assertEqual((line["sealed"], line["suspect"]), (True, False), line)
        self.assertEqual(len(set(ids)), len(texts))
        delivered = [o["id"] for o in alice.events("delivered")]
        self.assertEqual(sorted(delivered), sorted(ids), "each reported delivered once")
        self.assertEqual(alice.events("undelivered"), [])
        for host in (ALICE, BOB):
            dropped, doubled = lossy_counts(host)
            self.assertGreater(dropped, 0, f"host {host} dropped nothing")
            self.assertGreater(doubled, 0, f"host {host} duplicated nothing")
        # The copies were on the wire, both ways: the same sealed datagram twice.
        for way in ((address(ALICE), address(BOB)), (address(BOB), address(ALICE))):
            sealed = lambda: [d[3] for d in self.wire.chat_datagrams(since)
                              if d[1:3] == way and d[3][13] == TRANSPORT]
            self.assertTrue(wait_until(lambda: len(set(sealed())) < len(sealed()), 5), way)

    def test_3_lines_for_an_away_key_reach_it_at_a_new_address_and_not_its_look_alike(self):
        bob_home = self.home("bob")
        alice, bob = self.alice_and_bob(bob_home)
        self.send_lines(alice, bob, ["before leaving"], 5)
        bob.kill()
        texts = [f"while away {n} 离开时" for n in range(5)]
        for text in texts:
            alice.send(text)
        ids = alice.own_ids(texts)
        self.assertTrue(wait_until(lambda: alice.reached("queued", ids), 30),
                        alice.objects()[-10:])

        # Same nickname and machine, its own key, Bob's old address: Alice's program meets it
        # and sees the key is not the one pinned to Bob.
        look_alike = self.start(BOB, "Bob", self.home("look-alike"))
        self.greet(look_alike)
        changed = lambda: [o for o in alice.events("key-changed") if o["sender"] == address(BOB)]
        self.assertTrue(wait_until(changed, 30), "Alice's program never met the look-alike's key")
        back = self.start(MOVED, "Bob", bob_home)
        self.greet(back)
        self.assertTrue(wait_until(lambda: alice.reached("delivered", ids), 30),
                        alice.objects()[-10:])
        self.assertTrue(wait_until(lambda: len(back.texts_from(address(ALICE))) >= len(texts), 5))
        time.sleep(0.5)  # any late copy
        self.assertEqual(back.texts_from(address(ALICE)), texts)
        self.assertTrue(all(line["sealed"] for line in back.lines_from(address(ALICE))))
        self.assertEqual(look_alike.lines_from(address(ALICE)), [])

    def test_4_a_plain_line_forged_from_a_sealing_address_is_suspect(self):
        alice, bob = self.alice_and_bob()
        self.send_lines(alice, bob, ["genuine"], 5)
        # Each forged line: the address it claims, and whether Bob may trust that address.
        forged = [
            (address(ALICE), "forged as Alice 冒充", True),
            (address(FORGER), "from a plain program 普通", False),
        ]
        send_raw_packets(FORGER, [(address(BOB), forged_line(source, address(BOB), text,
                                                             b"Alice"))
                                  for source, text, _ in forged])
        for source, text, suspect in forged:
            self.assertTrue(wait_until(lambda: text in bob.texts_from(source), 5), text)
            [line] = [o for o in bob.lines_from(source) if o["text"] == text]
            self.assertEqual((line["sealed"], line["suspect"]), (False, suspect), line)
        [genuine] = [o for o in bob.lines_from(address(ALICE)) if o["text"] == "genuine"]
        self.assertEqual((genuine["sealed"], genuine["suspect"]), (True, False))

    def test_5_a_changed_key_is_warned_of_once(self):
        alice, bob = self.alice_and_bob()
        self.send_lines(alice, bob, ["to the first key"], 5)
        bob.stop()
        # Alice's line waits for Bob's key, and goes to his address at each of its presences:
        # so the program now there hears Alice's, greets it and proves its key.
        alice.send("for the pinned key")
        [waiting] = alice.own_ids(["for the pinned key"])
        # Bob's program again, with another data folder: same names and address, a new key;
        # twice, as a user would start it again.
        new_home = self.home("bob-new")
        for _ in range(2):
            renewed = self.start(BOB, "Bob", new_home)
            self.greet(renewed)
            self.assertTrue(wait_until(lambda: alice.events("key-changed"), 30),
                            alice.objects()[-10:])
            self.wait_for_session(alice, renewed)
            time.sleep(1)  # anything Alice's program does once the session is there
            renewed.stop()
            self.assertEqual(renewed.lines_from(address(ALICE)), [],
                             "a line for the pinned key went to the new one")
        [changed] = alice.events("key-changed")
        self.assertNotIn(waiting, [o["id"] for o in alice.events("delivered")])
        self.assertEqual((changed["sender"], changed["nickname"]), (address(BOB), "Bob"))

    def test_6_a_peer_of_the_original_protocol_hears_only_what_that_protocol_has(self):
        alice, bob = self.alice_and_bob()
        carol = self.start(CAROL, "Carol", self.home("carol"), "--to", address(RECORDER),
                           "--private")
        # Carol's program hears the old peer's presences, and greets it.
        self.assertTrue(wait_until(lambda: any(source == carol.address and datagram[13] == HELLO
                                               for _, source, datagram in self.recorder.heard()),
                                   5))
        self.send_lines(alice, bob, ["sealed between programs"], 5)
        bob.send("public for everyone")
        carol.send("private for the old peer")
        said = lambda: {fields(d)[2] for _, _, d in self.recorder.heard()}
        self.assertTrue(wait_until(lambda: {b"public for everyone", b"private for the old peer"}
                                   <= said(), 5), said())

        # Everything heard in the whole run, each datagram against the program that sent it
        # (the last to start at its address before it came): no datagram of the sealed kinds,
        # no answer to a hello, one hello at most.
        hellos = collections.Counter()
        for at, source, datagram in self.recorder.heard():
            program = max((n for n, p in enumerate(self.programs)
                           if p.address == source and p.started <= at),
                          key=lambda n: self.programs[n].started)
            kind, target, text = fields(datagram)
            self.assertIn(kind, (PRESENCE, PUBLIC, PRIVATE, HELLO), (source, kind))
            if kind == PRIVATE:
                self.assertEqual((target, text), (address(RECORDER).encode(),
                                                  b"private for the old peer"))
            if kind == HELLO:
                hellos[program] += 1
        self.assertEqual(max(hellos.values()), 1, hellos)

    @contextlib.contextmanager
    def losing(self, kind, hosts):
        """The hosts lose the datagrams of the kind they send, until the body ends; it gets a
        function that counts the ones lost."""
        rules = f"""table ip lostonce {{
  chain out {{
    type filter hook output priority 0; policy accept;
    udp dport 6299 @th,168,8 {kind} counter drop
  }}
}}
"""
        for host in hosts:
            subprocess.run(["ip", "netns", "exec", namespace(host), "nft", "-f", "-"],
                           input=rules.encode(), check=True)

        def lost():
            listed = [subprocess.run(["ip", "netns", "exec", namespace(host), "nft", "list",
                                      "table", "ip", "lostonce"], capture_output=True,
                                     text=True).stdout for host in hosts]
            return sum(int(text.split("counter packets ")[1].split()[0]) for text in listed)
        try:
            yield lost
        finally:
            for host in hosts:
                subprocess.run(["ip", "netns", "exec", namespace(host), "nft", "delete", "table",
                                "ip", "lostonce"], capture_output=True)

    def test_7_one_lost_greeting_or_handshake_datagram_still_ends_in_a_session(self):
        for kind in (41, 45):  # the answer to a hello; a handshake's response, either way
            with self.subTest(kind=kind):
                with self.losing(kind, [BOB] if kind == 41 else [ALICE, BOB]) as lost:
                    bob = self.start(BOB, "Bob", self.home(f"bob-{kind}"))
                    alice = self.start(ALICE, "Alice", self.home(f"alice-{kind}"), "--to",
                                       address(BOB), "--private")
                    try:
                        self.greet(bob)
                        self.assertTrue(wait_until(lambda: lost() >= 1, 5), "nothing was lost")
                    except BaseException:
                        alice.stop()
                        bob.stop()
                        raise
                try:
                    alice.send(f"after a lost {kind}")
                    self.assertTrue(wait_until(lambda: bob.texts_from(address(ALICE)), 40))
                    [line] = bob.lines_from(address(ALICE))
                    self.assertTrue(line["sealed"], line)
                finally:
                    alice.stop()
                    bob.stop()


if __name__ == "__main__":
    sys.exit(mh.main())
