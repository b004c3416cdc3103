// Any bytes may arrive as a sealed datagram's payload, of any of the three kinds, at a session
// table that holds one established session with a peer of fixed keys and has a handshake of its
// own waiting for an answer. The input either is the payload itself or changes bytes of, and
// cuts, one of the datagrams the peer really made. Nothing may crash, and nothing may be taken
// that the peer did not make: a line opens only from a transport the peer sealed, byte for byte,
// and only once, an answer goes only to the peer's own initiation, and a session is ready only
// from its own response.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "crypto/X25519.h"
#include "fuzz/FuzzChecks.h"
#include "seal/SessionTable.h"

using namespace lanchat::seal;
using lanchat::fuzzing::Check;

namespace {

constexpr qint64 kStartMs = 1'000'000;

lanchat::crypto::KeyPair FixedPair(std::uint8_t fill) {
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(fill);
    return lanchat::crypto::KeyPairFrom(lanchat::crypto::PrivateKey(bytes));
}

struct Genuine {
    Outgoing datagram;
    // What a transport carries.
    QByteArray plaintext;
    // A datagram opens once at most, however often it comes.
    bool opened = false;
};

struct World {
    lanchat::crypto::KeyPair peerKey = FixedPair(1);
    lanchat::crypto::KeyPair ownKey = FixedPair(2);
    std::mt19937 random{5};
    quint64 peerCounter = 0;
    quint64 ownCounter = 0;
    SessionTable peer{peerKey, [this] { return static_cast<quint32>(random()); },
                      [this] { return ++peerCounter; }};
    SessionTable own{ownKey, [this] { return static_cast<quint32>(random()); },
                     [this] { return ++ownCounter; }};
    std::vector<Genuine> genuine;
    qint64 nowMs = kStartMs;

    World() {
        // The session: the peer's handshake, answered, and its keepalive taken.
        const auto initiation = peer.StartHandshake(ownKey.publicKey, "own", nowMs);
        const auto response = own.Receive(initiation->kind, initiation->payload, "peer", nowMs);
        const auto keepalive =
            peer.Receive(response.reply->kind, response.reply->payload, "own", nowMs);
        own.Receive(keepalive.reply->kind, keepalive.reply->payload, "peer", nowMs);
        for (const int size : {0, 1, 16, 300, 1900}) {
            const QByteArray text(size, static_cast<char>('a' + size % 26));
            genuine.push_back({peer.Seal(ownKey.publicKey, text, nowMs)->transport, text});
        }
        // A handshake of the table's own, and the peer's answer to it.
        const auto ownInitiation = own.StartHandshake(peerKey.publicKey, "peer", nowMs);
        const auto answer = peer.Receive(ownInitiation->kind, ownInitiation->payload, "own", nowMs);
        genuine.push_back({*answer.reply, {}});
        // A later handshake of the peer's.
        genuine.push_back({*peer.StartHandshake(ownKey.publicKey, "own", nowMs + 10'000), {}});
    }

    Genuine* Find(SealKind kind, QByteArrayView payload) {
        for (Genuine& candidate : genuine) {
            if (candidate.datagram.kind == kind && candidate.datagram.payload == payload) {
                return &candidate;
            }
        }
        return nullptr;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size < 2) {
        return 0;
    }
    // Each input a millisecond later, so the handshake budget refills a little.
    world.nowMs += 1;
    const Address from = "10.0.0." + QByteArray::number(1 + (data[0] >> 4) % 4);
    SealKind kind = static_cast<SealKind>(kKindInitiation + (data[0] >> 1) % 3);
    QByteArray payload;
    if ((data[0] & 1) == 0) {
        payload =
            QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    } else {
        const Genuine& base = world.genuine[data[1] % world.genuine.size()];
        kind = base.datagram.kind;
        payload = base.datagram.payload;
        // Then pairs of an offset and the bits to flip there; an odd last byte cuts the payload.
        size_t at = 2;
        for (; at + 1 < size; at += 2) {
            payload[data[at] % payload.size()] ^= static_cast<char>(data[at + 1]);
        }
        if (at < size) {
            payload.truncate(data[at] % payload.size());
        }
    }
    const Received received = world.own.Receive(kind, payload, from, world.nowMs);
    Genuine* genuine = world.Find(kind, payload);
    if (received.opened) {
        Check(genuine != nullptr && genuine->plaintext == received.opened->plaintext);
        Check(!genuine->opened);
        genuine->opened = true;
        Check(received.opened->key == world.peerKey.publicKey && received.opened->address == from);
    }
    if (received.reply) {
        Check(genuine != nullptr && kind != kKindTransport);
    }
    if (received.ready) {
        Check(genuine != nullptr && kind == kKindResponse);
        Check(received.ready->key == world.peerKey.publicKey);
    }
    return 0;
}
