/*
 * Derives numeric fingerprints: each key, behind its type byte, is hashed through thousands of
 * SHA-512 rounds, and the first 30 bytes of the last hash become 30 digits. Two users'
 * fingerprints are joined in sorted order into the number they compare.
 */
#include "trust/SafetyNumber.h"

#include <QCryptographicHash>

using namespace Qt::StringLiterals;

namespace lanchat::trust {

namespace {

constexpr char kCurve25519Type = 0x05;
// The one identifier both sides hash: lanchat users have no stable name but their key.
constexpr QByteArrayView kIdentifier("lanchat");

QString FiveDigits(const QByteArray& hash, qsizetype at) {
    quint64 chunk = 0;
    for (qsizetype i = at; i < at + 5; ++i) {
        // Five bytes fit in 40 bits, so chunk cannot overflow; the remainder modulo 100000 is
        // padded, so 42 becomes 00042.
        chunk = (chunk << 8) | static_cast<quint8>(hash[i]);
    }
    return u"%1"_s.arg(chunk % 100000, 5, 10, QChar(u'0'));
}

QByteArray Serialised(const Key& key) {
    return QByteArray(1, kCurve25519Type)
        .append(QByteArrayView(key.data(), static_cast<qsizetype>(key.size())));
}

}  // namespace

QString FingerprintDigits(QByteArrayView keyBytes, QByteArrayView identifier, int rounds) {
    QCryptographicHash sha512(QCryptographicHash::Sha512);
    QByteArray hash = QByteArray(2, '\0').append(keyBytes).append(identifier);
    // Each round hashes the previous hash followed by the key again.
    for (int round = 0; round < rounds; ++round) {
        sha512.reset();
        sha512.addData(hash);
        sha512.addData(keyBytes);
        hash = sha512.result();
    }
    QString digits;
    for (qsizetype at = 0; at < 30; at += 5) {
        digits += FiveDigits(hash, at);
    }
    return digits;
}

QString KeyFingerprint(const Key& key) {
    return FingerprintDigits(Serialised(key), kIdentifier, kSafetyNumberRounds);
}

QString SafetyNumber(const Key& own, const Key& other) {
    const QString mine = KeyFingerprint(own);
    const QString theirs = KeyFingerprint(other);
    // Sorting makes SafetyNumber(a, b) equal SafetyNumber(b, a).
    return mine < theirs ? mine + theirs : theirs + mine;
}

QString InGroupsOfFive(const QString& digits) {
    QStringList groups;
    // A length that is not a multiple of five leaves a shorter last group.
    for (qsizetype at = 0; at < digits.size(); at += 5) {
        groups.append(digits.mid(at, 5));
    }
    return groups.join(u' ');
}

}  // namespace lanchat::trust
