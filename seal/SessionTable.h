#pragma once

// The sealed datagram sessions of this program with other lanchat programs, one peer per
// static key: at most a current session, the previous one (kept a little while for late
// datagrams after a rekey), one the peer began that awaits its first datagram, and one
// handshake this side began. It makes and reads the three payloads of docs/sealed-datagrams.md
// and leaves sockets, timers and trust to the caller, who passes the time in, sends what comes
// back, and decides what a key reported here may do (this layer pins nothing; a handshake only
// proves that the peer holds the private half of the key it names).
//
// Sessions are found by the random index this side chose, never by address: a peer whose
// address changed keeps its session, and the address each datagram came from is reported so
// that the caller can follow it. Whatever fails (tampered, truncated, replayed, unknown index,
// out of the window, a stale handshake counter, over the handshake budget) is dropped with no
// reply and no change. Secrets are wiped as sessions go.
//
// Limits (SessionLimits below): 1024 peers, 64 half-open sessions (begun by a peer, no datagram
// yet), handshake messages read at 200 a second overall (burst 200) and 5 a second per address
// (burst 10), 4096 addresses tracked; what is over budget is dropped before any Diffie-Hellman.
// Rekey after an hour or 2^60 datagrams; a session nobody rekeyed is given up 10 minutes later.

#include <QByteArray>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "crypto/X25519.h"
#include "seal/HandshakeBudget.h"
#include "seal/SealedDatagrams.h"
#include "seal/Session.h"

namespace lanchat::seal {

// A peer's address as the chat packet's Target writes it (dotted text); opaque here.
using Address = QByteArray;

struct SessionLimits {
    qint64 rekeyAfterMs = 3'600'000;
    quint64 rekeyAfterMessages = quint64{1} << 60;
    // The side that answered a handshake rekeys only this much later, so the initiator goes first.
    qint64 responderRekeyDelayMs = 60'000;
    // A session past this age neither seals nor opens.
    qint64 rejectAfterMs = 3'600'000 + 600'000;
    // How long the previous session still opens late datagrams after the current one replaced it.
    qint64 previousGraceMs = 120'000;
    // A handshake under way is not begun again sooner; one unanswered this long is dropped.
    qint64 handshakeRetryMs = 5'000;
    qint64 handshakeLifetimeMs = 30'000;
    qsizetype peerLimit = 1024;
    qsizetype halfOpenLimit = 64;
    TokenRate handshakesOverall{200, 200};
    TokenRate handshakesPerAddress{5, 10};
    qsizetype addressLimit = 4096;
};

// A datagram to send: the Text of a chat packet of this kind, unicast to that address.
struct Outgoing {
    SealKind kind = kKindTransport;
    QByteArray payload;
    Address to;
    friend bool operator==(const Outgoing&, const Outgoing&) = default;
};

// A handshake with key completed (for the side that answered it, once the first datagram under
// it opened): what waits for key may go now, to address.
struct SessionReady {
    crypto::PublicKey key;
    Address address;
    friend bool operator==(const SessionReady&, const SessionReady&) = default;
};

// A datagram that key sealed, opened.
struct Opened {
    crypto::PublicKey key;
    QByteArray plaintext;
    Address address;
    friend bool operator==(const Opened&, const Opened&) = default;
};

// What a received datagram gave: each part may be missing, all of them when it was dropped.
struct Received {
    std::optional<Outgoing> reply;
    std::optional<SessionReady> ready;
    std::optional<Opened> opened;
};

// A sealed datagram, and an initiation to send beside it when the session is due for a rekey.
struct Sealed {
    Outgoing transport;
    std::optional<Outgoing> rekey;
};

class SessionTable {
  public:
    // randomIndex: uniform 32-bit values from a cryptographic source. nextHandshakeCounter: a
    // value above every one it gave before, in this run or any earlier one, stored before it is
    // returned (a responder refuses an initiation whose counter is not above the last it took),
    // or nothing when it could not be stored; no handshake begins then.
    SessionTable(const crypto::KeyPair& local, std::function<quint32()> randomIndex,
                 std::function<std::optional<quint64>()> nextHandshakeCounter,
                 SessionLimits limits = {});
    ~SessionTable();
    SessionTable(const SessionTable&) = delete;
    SessionTable& operator=(const SessionTable&) = delete;

    // An initiation to key at address; nothing when one is already under way (begun by either
    // side less than handshakeRetryMs ago) or key is this program's own.
    std::optional<Outgoing> StartHandshake(const crypto::PublicKey& key, const Address& address,
                                           qint64 nowMs);

    // A payload of one of the three kinds, from address.
    Received Receive(SealKind kind, QByteArrayView payload, const Address& from, qint64 nowMs);

    // plaintext sealed for key's current session, to its last address; nothing when there is
    // no usable session (the caller starts a handshake and tries again later) or the plaintext
    // is over kMaxPlaintextSize.
    std::optional<Sealed> Seal(const crypto::PublicKey& key, QByteArrayView plaintext,
                               qint64 nowMs);

    // Whether key has a current session, as last seen (Seal may still find it expired).
    bool HasCurrentSession(const crypto::PublicKey& key) const;

    // Everything about key goes, as when the caller refuses it.
    void Forget(const crypto::PublicKey& key);
    // Drops the sessions and handshakes whose time is over, wiping them; the caller may call it
    // now and then, as the table otherwise expires only what a call touches.
    void Expire(qint64 nowMs);

    // For diagnostics and tests.
    struct Counts {
        qsizetype peers = 0;
        qsizetype halfOpen = 0;
        quint64 handshakesRead = 0;
        quint64 overBudget = 0;
    };
    Counts Count() const;

  private:
    // A handshake this side began: what rebuilds its first message, and the handshake waiting
    // for the answer.
    struct Pending {
        quint32 localIndex = 0;
        crypto::KeyPair ephemeral;
        quint64 counter = 0;
        qint64 startedMs = 0;
        Address address;
        std::optional<crypto::NoiseHandshake> handshake;
    };
    struct Peer {
        std::unique_ptr<Session> current;
        std::unique_ptr<Session> previous;
        qint64 previousUntilMs = 0;
        // Begun by the peer; it becomes current when its first datagram opens.
        std::unique_ptr<Session> next;
        std::unique_ptr<Pending> pending;
        // The highest handshake counter taken from the peer.
        quint64 highestCounter = 0;
        // Where its last proven datagram came from.
        Address address;
        qint64 lastActiveMs = 0;
    };

    Received ReadInitiation(QByteArrayView payload, const Address& from, qint64 nowMs);
    Received ReadResponse(QByteArrayView payload, const Address& from, qint64 nowMs);
    Received ReadTransport(QByteArrayView payload, const Address& from, qint64 nowMs);
    bool WithinBudget(const Address& from, qint64 nowMs);
    // The key of the peer holding index, its expired sessions dropped first (the index may have
    // gone with them); nothing for an index this table does not hold.
    std::optional<crypto::PublicKey> OwnerOf(quint32 index, qint64 nowMs);

    Peer& PeerOf(const crypto::PublicKey& key, qint64 nowMs);
    void EvictOnePeer();
    void MakeRoomForHalfOpen();
    void ExpirePeer(Peer& peer, qint64 nowMs);
    // A random index no session or handshake of this table holds.
    quint32 NewIndex();
    void Drop(std::unique_ptr<Session>& session);
    void Drop(std::unique_ptr<Pending>& pending);
    // The current session becomes the previous one, and this one current.
    void Promote(Peer& peer, std::unique_ptr<Session> session, qint64 nowMs);
    bool HandshakeUnderWay(const Peer& peer, qint64 nowMs) const;
    bool RekeyDue(const Session& session, qint64 nowMs) const;
    // The initiator's side of pending's handshake with key, its first message written (to
    // firstMessage when given); Failed when key has low order.
    crypto::NoiseHandshake Begin(const crypto::PublicKey& key, const Pending& pending,
                                 QByteArray* firstMessage) const;

    crypto::KeyPair local_;
    std::function<quint32()> randomIndex_;
    std::function<std::optional<quint64>()> nextHandshakeCounter_;
    SessionLimits limits_;
    HandshakeBudget budget_;
    std::map<crypto::PublicKey, Peer> peers_;
    // Which peer each index this side chose belongs to.
    std::unordered_map<quint32, crypto::PublicKey> owners_;
    quint64 handshakesRead_ = 0;
    quint64 overBudget_ = 0;
};

}  // namespace lanchat::seal
