#pragma once

// Keys and messages for the crypto tests: from a vector's bytes, or filled with one byte.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "crypto/SecretBytes.h"
#include "crypto/X25519.h"

namespace lanchat::crypto::testing {

using Message = std::vector<std::uint8_t>;

inline Message Text(std::string_view text) {
    return Message(text.begin(), text.end());
}

// The 32 bytes a vector gives for a key.
inline SecretBytes<32> SecretFrom(const std::vector<std::uint8_t>& bytes) {
    return SecretBytes<32>(std::span<const std::uint8_t, 32>(bytes.data(), 32));
}

inline SecretBytes<32> FilledSecret(std::uint8_t fill) {
    return SecretFrom(std::vector<std::uint8_t>(32, fill));
}

inline KeyPair PairFrom(const std::vector<std::uint8_t>& privateBytes) {
    return KeyPairFrom(SecretFrom(privateBytes));
}

inline KeyPair FilledPair(std::uint8_t fill) {
    return KeyPairFrom(FilledSecret(fill));
}

}  // namespace lanchat::crypto::testing
