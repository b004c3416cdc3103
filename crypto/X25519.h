#pragma once

// X25519 key agreement (RFC 7748) through libcrypto: key pairs, the public half of a private
// key, and Diffie-Hellman that refuses the all-zero result a low-order public key gives.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "crypto/SecretBytes.h"

namespace lanchat::crypto {

inline constexpr std::size_t kX25519KeySize = 32;

using PublicKey = std::array<std::uint8_t, kX25519KeySize>;
using PrivateKey = SecretBytes<kX25519KeySize>;
using SharedSecret = SecretBytes<kX25519KeySize>;

struct KeyPair {
    PrivateKey privateKey;
    PublicKey publicKey;
};

// A fresh key pair from the system's random source.
KeyPair GenerateKeyPair();

PublicKey PublicKeyOf(const PrivateKey& privateKey);

// The key pair whose private half is given, as a stored identity or a test's fixed key.
KeyPair KeyPairFrom(const PrivateKey& privateKey);

// Nothing when the peer's key has low order (or libcrypto refuses it): such a result would be
// known to an attacker without any private key. The pair's public half spares libcrypto
// computing it again, which would double the cost.
std::optional<SharedSecret> Dh(const KeyPair& own, const PublicKey& peer);

}  // namespace lanchat::crypto
