#pragma once

// SHA-256, HMAC-SHA256 and the HKDF of the Noise framework over them, through libcrypto with
// the algorithms fetched once per process. Inputs come in parts, so callers hash h || data
// without joining buffers.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "crypto/SecretBytes.h"

namespace lanchat::crypto {

inline constexpr std::size_t kSha256Size = 32;

using Digest = std::array<std::uint8_t, kSha256Size>;
using Bytes = std::span<const std::uint8_t>;

Digest Sha256(std::initializer_list<Bytes> parts);

// A MAC keyed by a secret is itself secret when it serves as a key, as in HKDF.
SecretBytes<kSha256Size> HmacSha256(Bytes key, std::initializer_list<Bytes> parts);

// Noise's HKDF(chaining key, input key material): RFC 5869's HKDF-SHA256 with the chaining key
// as salt and no info, cut into 32-byte outputs.
std::array<SecretBytes<kSha256Size>, 2> Hkdf2(Bytes chainingKey, Bytes inputKeyMaterial);
std::array<SecretBytes<kSha256Size>, 3> Hkdf3(Bytes chainingKey, Bytes inputKeyMaterial);

}  // namespace lanchat::crypto
