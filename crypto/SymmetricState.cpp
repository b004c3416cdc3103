/*
 * Holds Noise's chaining key, handshake hash and handshake CipherState. MixKey and MixKeyAndHash
 * replace the chaining key and the cipher key with HKDF outputs, and MixHash folds bytes into the
 * hash. The encrypt and decrypt calls take the hash as associated data, then mix the ciphertext
 * into it.
 */
#include "crypto/SymmetricState.h"

#include <algorithm>

namespace lanchat::crypto {

namespace {

Bytes AsBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

SymmetricState::SymmetricState(std::string_view protocolName) {
    // A name of up to 32 bytes is copied and zero-padded, and a longer one is hashed. For example,
    // "Noise_IK_25519_ChaChaPoly_SHA256" has 32 bytes and is copied, while
    // "Noise_KKpsk0_25519_ChaChaPoly_SHA256" has 36 and is hashed.
    if (protocolName.size() <= hash_.size()) {
        std::copy(protocolName.begin(), protocolName.end(), hash_.begin());
    } else {
        hash_ = Sha256({AsBytes(protocolName)});
    }
    std::copy(hash_.begin(), hash_.end(), chainingKey_.Bytes().begin());
}

void SymmetricState::MixKey(Bytes inputKeyMaterial) {
    const auto [chainingKey, key] = Hkdf2(chainingKey_.View(), inputKeyMaterial);
    chainingKey_ = chainingKey;
    // A new CipherState starts its nonce at 0, so each MixKey restarts the counter.
    cipher_ = CipherState(key);
}

void SymmetricState::MixHash(Bytes data) {
    hash_ = Sha256({hash_, data});
}

void SymmetricState::MixKeyAndHash(Bytes inputKeyMaterial) {
    const auto [chainingKey, hashInput, key] = Hkdf3(chainingKey_.View(), inputKeyMaterial);
    chainingKey_ = chainingKey;
    MixHash(hashInput.View());
    cipher_ = CipherState(key);
}

std::optional<std::vector<std::uint8_t>> SymmetricState::EncryptAndHash(Bytes plaintext) {
    std::optional<std::vector<std::uint8_t>> ciphertext = cipher_.EncryptWithAd(hash_, plaintext);
    if (ciphertext) {
        MixHash(*ciphertext);
    }
    return ciphertext;
}

std::optional<std::vector<std::uint8_t>> SymmetricState::DecryptAndHash(Bytes ciphertext) {
    std::optional<std::vector<std::uint8_t>> plaintext = cipher_.DecryptWithAd(hash_, ciphertext);
    // Only a ciphertext that authenticated is mixed, so a failed decryption leaves the hash as it
    // was.
    if (plaintext) {
        MixHash(ciphertext);
    }
    return plaintext;
}

std::pair<CipherState, CipherState> SymmetricState::Split() const {
    // Noise's Split uses empty input key material.
    const auto [initiatorKey, responderKey] = Hkdf2(chainingKey_.View(), {});
    return {CipherState(initiatorKey), CipherState(responderKey)};
}

}  // namespace lanchat::crypto
