#pragma once

// The bytes of the identity key file, 113 of them:
//   0  16  "LANCHAT IDENTITY"
//  16   1  layout version, 1
//  17  32  X25519 private key
//  49  32  X25519 public key
//  81  32  SHA-256 of bytes 0 to 80
// A pure codec: no file, no folder.

#include <QByteArray>
#include <QByteArrayView>
#include <variant>

#include "trust/KeyPair.h"
#include "trust/TrustFailure.h"

namespace lanchat::trust {

inline constexpr qsizetype kKeyFileSize = 113;

QByteArray EncodeKeyFile(const KeyPair& keys);

// The key pair, or why the bytes are none: WrongSize, WrongHeader, NewerVersion or
// WrongChecksum.
std::variant<KeyPair, TrustFailureReason> DecodeKeyFile(QByteArrayView bytes);

}  // namespace lanchat::trust
