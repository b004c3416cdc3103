"""The frames a host's card passes, as the card hands them out or takes them in: what a
listener on the link could record. A packet socket in the host's namespace reads them, so
nothing needs installing."""

import socket

from recording import Recording

# Prints each frame as "TIME OUT HEX": TIME from the monotonic clock, which all processes
# share, and OUT 1 for a frame the card sends; with "out", the frames it sends only.
SNIFFER = r"""
import socket, sys, time
card, which = sys.argv[1:3]
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(3))
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 23)
s.bind((card, 0))
print("ready", flush=True)
while True:
    frame, (_, _, direction, _, _) = s.recvfrom(65536)
    out = direction == socket.PACKET_OUTGOING
    if out or which == "both":
        print(f"{time.monotonic():.3f} {int(out)} {frame.hex()}", flush=True)
"""

CHAT_PORT = 6299


class Capture(Recording):
    """Records a host's card from now on, until stop: both ways, or with sent_only what it
    sends. Each record is (time, sent, frame)."""

    def __init__(self, namespace, card="eth0", sent_only=False):
        super().__init__(namespace, SNIFFER, [card, "out" if sent_only else "both"],
                         lambda fields: (float(fields[0]), fields[1] == "1",
                                         bytes.fromhex(fields[2])))

    def between(self, since=0.0, until=float("inf")):
        """(time, sent, frame) of each frame recorded in the span."""
        return [record for record in self.records() if since <= record[0] < until]

    def raw(self, since=0.0):
        """The frames recorded since the time, whole."""
        return [frame for _, _, frame in self.between(since)]

    def chat_datagrams(self, since=0.0, until=float("inf")):
        """(time, source, destination, payload, frame) of each datagram to the chat port."""
        datagrams = []
        for at, _, frame in self.between(since, until):
            if frame[12:14] != b"\x08\x00" or frame[23] != socket.IPPROTO_UDP:
                continue
            udp = 14 + (frame[14] & 15) * 4
            if int.from_bytes(frame[udp + 2:udp + 4], "big") != CHAT_PORT:
                continue
            length = int.from_bytes(frame[udp + 4:udp + 6], "big")
            datagrams.append((at, socket.inet_ntoa(frame[26:30]), socket.inet_ntoa(frame[30:34]),
                              frame[udp + 8:udp + length], frame))
        return datagrams
