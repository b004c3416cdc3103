"""What a host of the multi-host tests sends on its card, as the card hands it out: the ARP
requests it makes (whom it asks for) and the chat datagrams it sends by unicast (to whom, of
which kind). The counts are those of the wire: a datagram to an address that never answers ARP
does not leave, its ARP requests do."""

import socket

from capture import Capture


class Outgoing(Capture):
    """Watches a host's card from now on, until stop."""

    def __init__(self, namespace, card="eth0"):
        super().__init__(namespace, card, sent_only=True)

    def arp_requests(self, since=0.0, until=float("inf")):
        """The addresses asked for, one entry per request."""
        return [socket.inet_ntoa(frame[38:42]) for _, _, frame in self.between(since, until)
                if frame[12:14] == b"\x08\x06" and frame[20:22] == b"\0\1"]

    def datagrams(self, since=0.0, until=float("inf")):
        """(time, destination, kind) of each unicast chat datagram."""
        return [(at, to, payload[13])
                for at, _, to, payload, frame in self.chat_datagrams(since, until)
                if frame[:6] != b"\xff" * 6 and len(payload) > 13]
