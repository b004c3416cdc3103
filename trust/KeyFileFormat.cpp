/*
 * Turns a key pair into the 113 bytes of the identity key file and back. Encoding appends the
 * header, the version, the private key, the public key and the SHA-256 of all of that. Decoding
 * checks header, version, size and checksum in that order, so each kind of bad file gets its own
 * reason, and it copies the keys out only when all four checks pass.
 */
#include "trust/KeyFileFormat.h"

#include <QCryptographicHash>
#include <algorithm>

namespace lanchat::trust {

namespace {

constexpr QByteArrayView kMagic("LANCHAT IDENTITY");
constexpr quint8 kVersion = 1;
constexpr qsizetype kVersionAt = 16;
constexpr qsizetype kPrivateAt = kVersionAt + 1;
constexpr qsizetype kPublicAt = kPrivateAt + 32;
constexpr qsizetype kChecksumAt = kPublicAt + 32;
// The offsets add up to 16 + 1 + 32 + 32 + 32 = 113, so the layout cannot drift from kKeyFileSize
// unnoticed.
static_assert(kChecksumAt + 32 == kKeyFileSize);

QByteArray Checksum(QByteArrayView covered) {
    return QCryptographicHash::hash(covered, QCryptographicHash::Sha256);
}

Key KeyAt(QByteArrayView bytes, qsizetype at) {
    Key key;
    // Copies 32 bytes from at without checking the length; DecodeKeyFile calls it only after the
    // size check has passed.
    std::copy_n(bytes.data() + at, key.size(), key.begin());
    return key;
}

QByteArrayView View(const Key& key) {
    return QByteArrayView(key.data(), qsizetype(key.size()));
}

}  // namespace

QByteArray EncodeKeyFile(const KeyPair& keys) {
    QByteArray bytes;
    bytes.reserve(kKeyFileSize);
    bytes.append(kMagic).append(static_cast<char>(kVersion));
    bytes.append(View(keys.privateKey)).append(View(keys.publicKey));
    bytes.append(Checksum(bytes));
    return bytes;
}

std::variant<KeyPair, TrustFailureReason> DecodeKeyFile(QByteArrayView bytes) {
    // The header first, so that another kind of file is named as such whatever its size;
    // a file cut inside the header is only short.
    if (!kMagic.startsWith(bytes.first(std::min(bytes.size(), kMagic.size())))) {
        return TrustFailureReason::WrongHeader;
    }
    // Example: 200 bytes with the right header and version 2 give NewerVersion, not WrongSize,
    // while version 0 gives WrongHeader.
    if (bytes.size() > kVersionAt) {
        const auto version = static_cast<quint8>(bytes[kVersionAt]);
        if (version > kVersion) {
            return TrustFailureReason::NewerVersion;
        }
        if (version != kVersion) {
            return TrustFailureReason::WrongHeader;
        }
    }
    if (bytes.size() != kKeyFileSize) {
        return TrustFailureReason::WrongSize;
    }
    if (bytes.sliced(kChecksumAt) != Checksum(bytes.first(kChecksumAt))) {
        return TrustFailureReason::WrongChecksum;
    }
    return KeyPair{KeyAt(bytes, kPrivateAt), KeyAt(bytes, kPublicAt)};
}

}  // namespace lanchat::trust
