/*
 * Implements the token buckets that limit how many handshake messages are read. A TokenBucket
 * stores only its token count and when it was last updated. Its refill is worked out from the
 * elapsed time whenever it is asked, so no bucket needs a timer. HandshakeBudget keeps one overall
 * bucket and a hash of per-address buckets. It creates an address's bucket on first use and sweeps
 * out full buckets once the address limit is reached.
 */
#include "seal/HandshakeBudget.h"

#include <algorithm>

namespace lanchat::seal {

namespace {

constexpr qint64 kSweepEveryMs = 1000;

}  // namespace

double TokenBucket::TokensAt(TokenRate rate, qint64 nowMs) const {
    // A clock that went back refills nothing.
    const double elapsedSeconds = static_cast<double>(std::max<qint64>(nowMs - lastMs_, 0)) / 1000;
    // With rate 5 a second and burst 10: 4 tokens left and 500 ms later gives 4 + 0.5 × 5 = 6.5
    // tokens; 3 seconds later it gives 19, capped at 10.
    return std::min(rate.burst, tokens_ + elapsedSeconds * rate.perSecond);
}

bool TokenBucket::Take(TokenRate rate, qint64 nowMs) {
    tokens_ = TokensAt(rate, nowMs);
    // lastMs_ never moves back, so a later reading of the clock is measured from the latest time
    // seen.
    lastMs_ = std::max(lastMs_, nowMs);
    if (tokens_ < 1) {
        return false;
    }
    tokens_ -= 1;
    return true;
}

bool TokenBucket::Full(TokenRate rate, qint64 nowMs) const {
    return TokensAt(rate, nowMs) >= rate.burst;
}

HandshakeBudget::HandshakeBudget(TokenRate overall, TokenRate perAddress, qsizetype addressLimit)
    : overallRate_(overall),
      perAddressRate_(perAddress),
      addressLimit_(addressLimit),
      overall_(overall, 0) {}

bool HandshakeBudget::Allow(const QByteArray& address, qint64 nowMs) {
    TokenBucket* bucket = BucketOf(address, nowMs);
    // The address's own bucket first, so that one flooding address does not drain everyone's.
    return bucket != nullptr && bucket->Take(perAddressRate_, nowMs) &&
           overall_.Take(overallRate_, nowMs);
}

TokenBucket* HandshakeBudget::BucketOf(const QByteArray& address, qint64 nowMs) {
    const auto found = perAddress_.find(address);
    if (found != perAddress_.end()) {
        return &found.value();
    }
    if (perAddress_.size() >= addressLimit_) {
        // At the limit, a new address is refused outright if a sweep ran within the last second,
        // so a stream of new addresses costs at most one pass over the hash per second.
        if (lastSweepMs_ && nowMs - *lastSweepMs_ < kSweepEveryMs) {
            return nullptr;
        }
        lastSweepMs_ = nowMs;
        // Full buckets hold nothing worth keeping: a new bucket would start full as well.
        perAddress_.removeIf(
            [&](const auto& entry) { return entry.value().Full(perAddressRate_, nowMs); });
        if (perAddress_.size() >= addressLimit_) {
            return nullptr;
        }
    }
    // A new address starts with a full bucket of burst tokens.
    return &perAddress_.insert(address, TokenBucket(perAddressRate_, nowMs)).value();
}

}  // namespace lanchat::seal
