#pragma once

// Two lanchat programs' session tables in one process, and the wire between them: what one
// table returns is handed to the other as if it had come from the sender's address.

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "crypto/TestKeys.h"
#include "seal/SessionTable.h"

namespace lanchat::seal::testing {

inline QByteArray Text(const char* text) {
    return QByteArray(text);
}

// One program: its keys and its stored handshake counter outlive a restart of its table.
struct Side {
    Side(std::uint8_t fill, const char* ownAddress)
        : keys(crypto::testing::FilledPair(fill)), address(ownAddress), random(fill) {
        Start();
    }

    void Start(SessionLimits newLimits = {}) {
        limits = newLimits;
        table = std::make_unique<SessionTable>(
            keys, [this] { return static_cast<quint32>(random()); },
            [this] { return ++storedCounter; }, limits);
    }

    const crypto::PublicKey& key() const { return keys.publicKey; }

    crypto::KeyPair keys;
    Address address;
    std::mt19937 random;
    quint64 storedCounter = 0;
    SessionLimits limits;
    std::unique_ptr<SessionTable> table;
};

// The datagram arriving at to, from the address given (the sender's own by default).
inline Received Deliver(Side& to, const Outgoing& datagram, const Address& from, qint64 nowMs) {
    return to.table->Receive(datagram.kind, datagram.payload, from, nowMs);
}

// A whole handshake begun by from; both sides must report the other ready.
inline void Handshake(Side& from, Side& to, qint64 nowMs) {
    const std::optional<Outgoing> initiation =
        from.table->StartHandshake(to.key(), to.address, nowMs);
    ASSERT_TRUE(initiation);
    EXPECT_EQ(initiation->to, to.address);
    const Received answered = Deliver(to, *initiation, from.address, nowMs);
    ASSERT_TRUE(answered.reply);
    EXPECT_FALSE(answered.ready);
    const Received finished = Deliver(from, *answered.reply, to.address, nowMs);
    ASSERT_TRUE(finished.ready);
    EXPECT_EQ(finished.ready->key, to.key());
    ASSERT_TRUE(finished.reply);
    const Received confirmed = Deliver(to, *finished.reply, from.address, nowMs);
    ASSERT_TRUE(confirmed.ready);
    EXPECT_EQ(confirmed.ready->key, from.key());
    EXPECT_EQ(confirmed.ready->address, from.address);
    EXPECT_FALSE(confirmed.opened);
}

// The text sealed by from, or nothing when from has no session with to.
inline std::optional<Outgoing> SealFor(Side& from, const Side& to, const QByteArray& text,
                                       qint64 nowMs) {
    const std::optional<Sealed> sealed = from.table->Seal(to.key(), text, nowMs);
    if (!sealed) {
        return std::nullopt;
    }
    return sealed->transport;
}

// What to opened of a line from sealed by from, or nothing.
inline std::optional<QByteArray> SendLine(Side& from, Side& to, const QByteArray& text,
                                          qint64 nowMs) {
    const std::optional<Outgoing> datagram = SealFor(from, to, text, nowMs);
    if (!datagram) {
        return std::nullopt;
    }
    const Received received = Deliver(to, *datagram, from.address, nowMs);
    if (!received.opened) {
        return std::nullopt;
    }
    EXPECT_EQ(received.opened->key, from.key());
    return received.opened->plaintext;
}

}  // namespace lanchat::seal::testing
