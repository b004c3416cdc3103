"""A participant that speaks only the room's original protocol: it announces itself every
second, answers nothing, and records every datagram that reaches its chat port, broadcasts
included, as a program of that protocol would read them."""

import struct

import test_multihost as mh
from recording import Recording

PRESENCE, PUBLIC, PRIVATE = 0, 1, 2

RECORDER = r"""
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
# Bound to no address, to hear broadcasts too; to the card, for a route to send them by.
s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, b"eth0")
s.bind(("", 6299))
s.settimeout(0.2)
presence = bytes.fromhex(sys.argv[1])
last = 0
print("ready", flush=True)
while True:
    if time.monotonic() - last >= 1:
        s.sendto(presence, ("255.255.255.255", 6299))
        last = time.monotonic()
    try:
        datagram, (source, _) = s.recvfrom(4096)
    except socket.timeout:
        continue
    print(f"{time.monotonic():.3f} {source} {datagram.hex()}", flush=True)
"""


def fields(datagram):
    """The kind, target and text of a chat datagram (chat_packet's layout)."""
    lengths = struct.unpack("<7i", datagram[16:44])
    target = 44 + lengths[0] + lengths[2] + lengths[3]
    text = target + lengths[4]
    return datagram[13], datagram[target:text], datagram[text:text + lengths[6]]


class OriginalPeer(Recording):
    """Runs on a host under a nickname until stop; each record is (time, source, datagram), the
    time from the monotonic clock that all processes share."""

    def __init__(self, host, nickname=b"OldPeer"):
        presence = mh.chat_packet(nickname, PRESENCE, b"", b"", face=0)
        super().__init__(mh.namespace(host), RECORDER, [presence.hex()],
                         lambda fields: (float(fields[0]), fields[1], bytes.fromhex(fields[2])))
        self.address = mh.address(host)

    def heard(self):
        """What came from others."""
        return [record for record in self.records() if record[1] != self.address]
