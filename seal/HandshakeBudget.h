#pragma once

// How many handshake messages this program reads, before any Diffie-Hellman work: a token
// bucket for everyone together and one for each source address, so that a flood of forged
// initiations, from one address or from many, costs a bounded share of a core and leaves room
// for the other addresses. Addresses tracked are bounded too.

#include <QByteArray>
#include <QHash>
#include <optional>

namespace lanchat::seal {

// rate tokens a second, at most burst kept.
struct TokenRate {
    double perSecond = 0;
    double burst = 0;
};

class TokenBucket {
  public:
    TokenBucket(TokenRate rate, qint64 nowMs) : tokens_(rate.burst), lastMs_(nowMs) {}

    // Takes a token if one is there.
    bool Take(TokenRate rate, qint64 nowMs);
    // Whether the bucket would be full now, so that forgetting it changes nothing.
    bool Full(TokenRate rate, qint64 nowMs) const;

  private:
    double TokensAt(TokenRate rate, qint64 nowMs) const;

    double tokens_;
    qint64 lastMs_;
};

class HandshakeBudget {
  public:
    HandshakeBudget(TokenRate overall, TokenRate perAddress, qsizetype addressLimit);

    // Whether a handshake message from this address may be read now; takes from both buckets
    // when it may.
    bool Allow(const QByteArray& address, qint64 nowMs);

  private:
    // The bucket of address, or nothing when addressLimit are tracked and none can be forgotten.
    TokenBucket* BucketOf(const QByteArray& address, qint64 nowMs);

    TokenRate overallRate_;
    TokenRate perAddressRate_;
    qsizetype addressLimit_;
    TokenBucket overall_;
    QHash<QByteArray, TokenBucket> perAddress_;
    // When full buckets were last swept out, so that a flood of new addresses sweeps at most
    // once a second.
    std::optional<qint64> lastSweepMs_;
};

}  // namespace lanchat::seal
