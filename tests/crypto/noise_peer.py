#!/usr/bin/python3
"""The other side of a Noise handshake for crypto_tests, played by python3-dissononce, an
independent implementation: hex lines on standard input and output.

    noise_peer.py IK|KKpsk0 initiator|responder OWN_PRIVATE PEER_PUBLIC PSK PROLOGUE

(hex; PEER_PUBLIC, PSK and PROLOGUE may be "-"). Each side's handshake payload is "hello from
<role>". Then two rounds on the transport ciphers: the initiator sends "ping N", the responder
answers "pong N"; between the rounds both sides rekey both ciphers. Exits 0 when everything the
other side sent was as expected.
"""

import sys

from dissononce.cipher.chachapoly import ChaChaPolyCipher
from dissononce.dh.x25519.private import PrivateKey
from dissononce.dh.x25519.x25519 import X25519DH
from dissononce.hash.sha256 import SHA256Hash
from dissononce.processing.handshakepatterns.interactive.IK import IKHandshakePattern
from dissononce.processing.handshakepatterns.interactive.KK import KKHandshakePattern
from dissononce.processing.impl.cipherstate import CipherState
from dissononce.processing.impl.handshakestate import HandshakeState
from dissononce.processing.impl.symmetricstate import SymmetricState
from dissononce.processing.modifiers.psk import PSKPatternModifier


def send(data):
    print(data.hex(), flush=True)


def receive():
    return bytes.fromhex(sys.stdin.readline().strip())


def expect(got, wanted):
    if got != wanted:
        sys.exit(f"expected {wanted!r}, got {got!r}")


def optional_hex(text):
    return None if text == "-" else bytes.fromhex(text)


def main():
    pattern_name, role, own_private, peer_public, psk, prologue = sys.argv[1:7]
    initiator = role == "initiator"
    dh = X25519DH()
    own = dh.generate_keypair(PrivateKey(bytes.fromhex(own_private)))
    peer = optional_hex(peer_public)
    if pattern_name == "IK":
        pattern = IKHandshakePattern()
        remote = dh.create_public(peer) if initiator else None
        psks = None
    else:
        pattern = PSKPatternModifier(0).modify(KKHandshakePattern())
        remote = dh.create_public(peer)
        psks = (bytes.fromhex(psk),)
    handshake = HandshakeState(SymmetricState(CipherState(ChaChaPolyCipher()), SHA256Hash()), dh)
    handshake.initialize(pattern, initiator, optional_hex(prologue) or b"", s=own, rs=remote,
                         psks=psks)

    if initiator:
        first = bytearray()
        handshake.write_message(b"hello from initiator", first)
        send(first)
        payload = bytearray()
        ciphers = handshake.read_message(receive(), payload)
        expect(bytes(payload), b"hello from responder")
        sending, receiving = ciphers
    else:
        payload = bytearray()
        handshake.read_message(receive(), payload)
        expect(bytes(payload), b"hello from initiator")
        second = bytearray()
        ciphers = handshake.write_message(b"hello from responder", second)
        send(second)
        receiving, sending = ciphers

    for round_number in range(2):
        if initiator:
            send(sending.encrypt_with_ad(b"", b"ping %d" % round_number))
            expect(receiving.decrypt_with_ad(b"", receive()), b"pong %d" % round_number)
        else:
            expect(receiving.decrypt_with_ad(b"", receive()), b"ping %d" % round_number)
            send(sending.encrypt_with_ad(b"", b"pong %d" % round_number))
        for cipher in (sending, receiving):
            # Noise's Rekey, from dissononce's REKEY: its CipherState.rekey neither cuts the
            # 48 bytes of ENCRYPT to a 32-byte key nor leaves the counter as it is.
            nonce = cipher._nonce
            cipher.initialize_key(cipher.cipher.rekey(cipher._key)[:32])
            cipher.set_nonce(nonce)


if __name__ == "__main__":
    main()
