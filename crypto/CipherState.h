#pragma once

// The Noise framework's CipherState: a ChaCha20-Poly1305 key and the counter that is each
// message's nonce. Encrypting counts up; a failed decryption leaves the counter as it was; the
// nonce 2^64-1 is never used for a message. Without a key (early in a handshake) it passes bytes
// through unchanged, as Noise says. Transport datagrams that carry their counter in the clear
// set it with SetNonce before decrypting.

#include <cstdint>
#include <optional>
#include <vector>

#include "crypto/ChaChaPoly.h"

namespace lanchat::crypto {

class CipherState {
  public:
    // Noise's limit on any message, handshake or transport, tag included.
    static constexpr std::size_t kMaxMessageSize = 65535;

    CipherState() = default;
    explicit CipherState(const SymmetricKey& key);

    bool HasKey() const { return aead_.has_value(); }
    std::uint64_t Nonce() const { return nonce_; }
    void SetNonce(std::uint64_t nonce) { nonce_ = nonce; }

    // Nothing when the counter is spent or the result would exceed kMaxMessageSize.
    std::optional<std::vector<std::uint8_t>> EncryptWithAd(Bytes ad, Bytes plaintext);
    // Nothing when the tag fails, the message is too short or too long, or the counter is spent.
    std::optional<std::vector<std::uint8_t>> DecryptWithAd(Bytes ad, Bytes ciphertext);

    // Noise's REKEY: the key becomes the first 32 bytes of an encryption of zeros under the
    // nonce 2^64-1. The counter goes on.
    void Rekey();

  private:
    std::optional<ChaChaPoly> aead_;
    std::uint64_t nonce_ = 0;
};

}  // namespace lanchat::crypto
