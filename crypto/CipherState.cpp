/*
 * A Noise cipher state. Without a key it passes bytes through unchanged. With a key it seals and
 * opens through ChaChaPoly under a counter nonce, which rises by one only after a call succeeds.
 * The highest nonce is reserved for Rekey, which derives the next key by sealing 32 zero bytes
 * under it.
 */
#include "crypto/CipherState.h"

#include <array>
#include <limits>

namespace lanchat::crypto {

namespace {

constexpr std::uint64_t kReservedNonce = std::numeric_limits<std::uint64_t>::max();

}  // namespace

CipherState::CipherState(const SymmetricKey& key) : aead_(std::in_place, key) {}

std::optional<std::vector<std::uint8_t>> CipherState::EncryptWithAd(Bytes ad, Bytes plaintext) {
    if (!aead_) {
        // Passed-through bytes are still held to kMaxMessageSize.
        if (plaintext.size() > kMaxMessageSize) {
            return std::nullopt;
        }
        return std::vector<std::uint8_t>(plaintext.begin(), plaintext.end());
    }
    // The limit leaves room for the 16-byte tag, so the output never exceeds kMaxMessageSize.
    if (nonce_ == kReservedNonce || plaintext.size() > kMaxMessageSize - ChaChaPoly::kTagSize) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> sealed(plaintext.size() + ChaChaPoly::kTagSize);
    if (!aead_->Seal(nonce_, ad, plaintext, sealed)) {
        return std::nullopt;
    }
    // A failed call leaves the nonce unchanged.
    ++nonce_;
    return sealed;
}

std::optional<std::vector<std::uint8_t>> CipherState::DecryptWithAd(Bytes ad, Bytes ciphertext) {
    // This size limit applies with or without a key.
    if (ciphertext.size() > kMaxMessageSize) {
        return std::nullopt;
    }
    if (!aead_) {
        return std::vector<std::uint8_t>(ciphertext.begin(), ciphertext.end());
    }
    if (nonce_ == kReservedNonce || ciphertext.size() < ChaChaPoly::kTagSize) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> plaintext(ciphertext.size() - ChaChaPoly::kTagSize);
    if (!aead_->Open(nonce_, ad, ciphertext, plaintext)) {
        return std::nullopt;
    }
    ++nonce_;
    return plaintext;
}

void CipherState::Rekey() {
    if (!aead_) {
        return;
    }
    static constexpr std::array<std::uint8_t, 32> kZeros{};
    std::array<std::uint8_t, kZeros.size() + ChaChaPoly::kTagSize> sealed{};
    aead_->Seal(kReservedNonce, {}, kZeros, sealed);
    // The new key is the first 32 bytes of the output, which is the ciphertext without its tag.
    SymmetricKey key(std::span<const std::uint8_t, 32>(sealed.data(), 32));
    Wipe(sealed);
    // Only the key changes; nonce_ keeps counting.
    aead_.emplace(key);
}

}  // namespace lanchat::crypto
