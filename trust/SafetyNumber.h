#pragma once

// The safety number two users compare to know that each holds the other's real key, in the
// style of Signal's numeric fingerprint: each side's key hashed thousands of times into 30
// digits, the two halves sorted so that both users see the same 60 digits.

#include <QByteArrayView>
#include <QString>

#include "trust/KeyPair.h"

namespace lanchat::trust {

// Makes a search for a key of a chosen number as slow as 5200 SHA-512 rounds a try.
inline constexpr int kSafetyNumberRounds = 5200;

// One side's 30 digits: starting from a version (two zero bytes), keyBytes and identifier,
// rounds times the SHA-512 of what there is and keyBytes; the first 30 bytes of the last
// hash as six 5-byte big-endian numbers, each modulo 100000 in five digits.
QString FingerprintDigits(QByteArrayView keyBytes, QByteArrayView identifier, int rounds);

// The 30 digits of one user's key, as they stand in every safety number with that user.
QString KeyFingerprint(const Key& key);

// The 60 digits for the keys of two users, the same whichever is own and whichever other.
// Each key is hashed as a Curve25519 key is serialised there (a 0x05 type byte before it).
QString SafetyNumber(const Key& own, const Key& other);

// The digits in groups of five, separated by single spaces.
QString InGroupsOfFive(const QString& digits);

}  // namespace lanchat::trust
