#!/usr/bin/env python3
"""The history for real: lanchat-peer chat --history on one host keeps what the others say, and
lanchat-peer history finds it again after the keeper has left. Needs root; skipped (exit 77)
otherwise."""

import datetime
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import test_multihost as mh  # noqa: E402
from polling import wait_until  # noqa: E402

# The bridge and hosts of the chat tests, under names and addresses of this test's own.
mh.TAG = f"lh{os.getpid() % 100000}"
mh.SUBNET = "10.78.0"
address = mh.address

KEEPER, TALKER, WHISPERER, RAW = 1, 2, 3, 4
SAID = ["明天下午三点在三楼会议室开会", "Room 302 is free after lunch", "build 失败了，会议室见",
        'quotes " and "" and NEAR(a b) OR c*', "/nod"]
WHISPER = "只给你看的会议室号码：1207"
RAW_TEXT = "line one\r\x1b[2J line two"


def peer_with_data_home(data_home, host, *options):
    """A chat peer whose XDG_DATA_HOME is data_home."""
    saved = os.environ.get("XDG_DATA_HOME")
    os.environ["XDG_DATA_HOME"] = data_home
    try:
        return mh.Peer(host, *options)
    finally:
        if saved is None:
            del os.environ["XDG_DATA_HOME"]
        else:
            os.environ["XDG_DATA_HOME"] = saved


def without_time(line):
    return re.sub(r"^(\[[^]]*\]) \d\d:\d\d:\d\d ", r"\1 ", line)


class HistoryOfARoom(unittest.TestCase):
    """The keeper keeps; a talker speaks to everyone, a whisperer to the keeper alone, and a
    raw sender sends a line break and an escape; the talker and whisperer keep nothing."""

    @classmethod
    def setUpClass(cls):
        cls.homes = {host: tempfile.TemporaryDirectory() for host in (KEEPER, TALKER, WHISPERER)}
        cls.network = mh.Network([KEEPER, TALKER, WHISPERER, RAW])
        try:
            cls.keeper = peer_with_data_home(cls.homes[KEEPER].name, KEEPER, "--history")
            cls.talker = peer_with_data_home(cls.homes[TALKER].name, TALKER, "--face", "33")
            cls.whisperer = peer_with_data_home(cls.homes[WHISPERER].name, WHISPERER, "--to",
                                                address(KEEPER), "--private")
            joined = {f"H{host}{mh.JOINED}" for host in (TALKER, WHISPERER)}
            assert wait_until(lambda: joined <= set(cls.keeper.bodies("public")), 15), \
                cls.keeper.bodies()
            for text in SAID:
                cls.talker.send(text)
            cls.whisperer.send(WHISPER)
            mh.send_raw(RAW, address(KEEPER), mh.chat_packet(
                b"Raw", 1, mh.BROADCAST.encode(), RAW_TEXT.encode("gbk")))
            expected = {*SAID[:-1], WHISPER, RAW_TEXT, f"[H{TALKER}]点了点头。"}
            assert wait_until(lambda: expected <= set(cls.keeper.bodies()), 10), \
                cls.keeper.bodies()
            # Leaving writes what is still pending.
            cls.keeper.stop()
            cls.talker.stop()
            cls.whisperer.stop()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for peer in ("keeper", "talker", "whisperer"):
            if hasattr(cls, peer):
                getattr(cls, peer).stop()
        cls.network.remove()
        for home in cls.homes.values():
            home.cleanup()

    def history(self, *arguments, status=0):
        """lanchat-peer history on the keeper's store: its output lines."""
        result = subprocess.run(
            [mh.PEER, "history", *arguments], capture_output=True,
            env=dict(os.environ, XDG_DATA_HOME=self.homes[KEEPER].name, LANG="C.UTF-8",
                     LC_ALL="C.UTF-8"))
        self.assertEqual(result.returncode, status, result.stderr.decode())
        return result.stdout.decode("utf-8").splitlines(keepends=True)

    def test_1_every_line_shown_is_printed_again_as_chat_mode_printed_it(self):
        shown = [without_time(line.decode("utf-8")) for line in self.keeper.printed_lines()]
        kept = [without_time(line) for line in self.history()]
        # Each of these lines was shown in one pane only, so each is printed once either way.
        self.assertEqual(kept, shown)
        self.assertTrue(any(RAW_TEXT.replace("\r", "\\r").replace("\x1b", "\\x1b") in line
                            for line in kept), kept)

    def test_2_a_search_finds_chinese_text_with_every_fact_of_its_lines(self):
        found = {o["text"]: o for o in map(json.loads, self.history("--search", "会议室", "--json"))}
        # The two hosts' lines may arrive in either order.
        self.assertEqual(sorted(found), sorted([SAID[0], SAID[2], WHISPER]))
        talker = {"sender": address(TALKER), "nickname": f"H{TALKER}", "target": mh.BROADCAST,
                  "private": False, "pane": "public", "face": 33}
        self.assertEqual({k: found[SAID[0]][k] for k in talker}, talker)
        whisper = {"sender": address(WHISPERER), "nickname": f"H{WHISPERER}",
                   "target": address(KEEPER), "private": True, "pane": "for-me", "face": 1}
        self.assertEqual({k: found[WHISPER][k] for k in whisper}, whisper)
        kept_at = datetime.datetime.fromisoformat(found[SAID[0]]["time"])
        self.assertLess(abs(datetime.datetime.now(datetime.timezone.utc) - kept_at),
                        datetime.timedelta(minutes=5))

    def test_3_query_syntax_in_the_search_is_only_text(self):
        for text in ['""', "NEAR(a b) OR", "c*", " OR "]:
            found = [json.loads(line)["text"] for line in self.history("--search", text, "--json")]
            self.assertEqual(found, [SAID[3]], text)
        self.assertEqual(self.history("--search", "DROP TABLE lines; --"), [])

    def test_4_filters_by_participant_days_and_count(self):
        by_nickname = [json.loads(line)["text"]
                       for line in self.history("--from", f"H{TALKER}", "--json")]
        # The notice of their arrival names them too.
        self.assertEqual(by_nickname, [f"H{TALKER}{mh.JOINED}", *SAID])
        by_address = self.history("--from", address(WHISPERER))
        self.assertEqual(len(by_address), 1)
        self.assertIn("悄悄说:", by_address[0])
        today = datetime.date.today()
        self.assertEqual(len(self.history("--since", str(today), "--until", str(today))),
                         len(self.keeper.printed_lines()))
        self.assertEqual(self.history("--since", str(today + datetime.timedelta(days=1))), [])
        self.assertEqual(self.history("--limit", "2"), self.history()[-2:])
        self.assertEqual(self.history("--since", "2026-02-30", status=2), [])

    def test_5_peers_without_history_keep_nothing(self):
        for host in (TALKER, WHISPERER):
            # Only the key and trust files of sealed private lines.
            kept = os.listdir(os.path.join(self.homes[host].name, "lanchat"))
            self.assertEqual([name for name in kept if not name.startswith(("identity.key",
                                                                           "trust.sqlite3"))],
                             [], kept)


class FloodFromOneSender(unittest.TestCase):
    """20 000 public lines of 1600 bytes from one host in 10 s: the keeper shows them, keeps a
    few and says how many it did not keep, and its file stays small."""

    FLOOD = 20_000

    def test_the_flood_is_shown_but_counted_rather_than_kept(self):
        home = tempfile.TemporaryDirectory()
        network = mh.Network([KEEPER, RAW])
        keeper = None
        try:
            keeper = peer_with_data_home(home.name, KEEPER, "--history")
            text = ("洪水" * 400).encode("gbk")
            packet = mh.chat_packet(b"Flood", 1, mh.BROADCAST.encode(), text)
            mh.send_burst(RAW, [(address(KEEPER), packet)] * self.FLOOD, rate=2000)
            # A slow build may drop some of it at the socket: what counts is what was shown.
            wait_until(lambda: len(keeper.bodies("public")) >= self.FLOOD, 30)
            shown = [body for body in keeper.bodies("public") if "洪水" in body]
            self.assertGreater(len(shown), self.FLOOD // 2)
            keeper.stop()
            result = subprocess.run(
                [mh.PEER, "history", "--from", address(RAW), "--limit", str(self.FLOOD)],
                capture_output=True, check=True,
                env=dict(os.environ, XDG_DATA_HOME=home.name, LANG="C.UTF-8", LC_ALL="C.UTF-8"))
            kept = result.stdout.decode("utf-8").splitlines()
            flood = [line for line in kept if "洪水" in line]
            # A hundred at once, and then twenty a minute.
            self.assertLessEqual(len(flood), 120)
            told = [line for line in kept if "were not kept here: sent faster" in line]
            self.assertEqual(len(told), 1, kept[-3:])
            self.assertIn(f"{len(shown) - len(flood)} lines from Flood[{address(RAW)}]", told[0])
            store = os.path.join(home.name, "lanchat", "history.sqlite3")
            self.assertLess(os.path.getsize(store), 2 * 1024 * 1024)
        finally:
            if keeper:
                keeper.stop()
            network.remove()
            home.cleanup()


def main():
    if os.geteuid() != 0:
        print("SKIPPED: network namespaces need root")
        return mh.SKIP
    result = unittest.main(exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
