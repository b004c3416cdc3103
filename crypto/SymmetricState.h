#pragma once

// The Noise framework's SymmetricState for the 25519_ChaChaPoly_SHA256 suite: the chaining key
// and handshake hash that each handshake token mixes into, and the CipherState that encrypts
// the handshake's static keys and payloads. Split gives the two transport CipherStates.

#include <string_view>
#include <utility>

#include "crypto/CipherState.h"
#include "crypto/Hashes.h"

namespace lanchat::crypto {

class SymmetricState {
  public:
    explicit SymmetricState(std::string_view protocolName);

    void MixKey(Bytes inputKeyMaterial);
    void MixHash(Bytes data);
    void MixKeyAndHash(Bytes inputKeyMaterial);

    bool HasKey() const { return cipher_.HasKey(); }
    const Digest& HandshakeHash() const { return hash_; }

    std::optional<std::vector<std::uint8_t>> EncryptAndHash(Bytes plaintext);
    std::optional<std::vector<std::uint8_t>> DecryptAndHash(Bytes ciphertext);

    // The initiator's sending CipherState first, the responder's second.
    std::pair<CipherState, CipherState> Split() const;

  private:
    SecretBytes<kSha256Size> chainingKey_;
    Digest hash_{};
    CipherState cipher_;
};

}  // namespace lanchat::crypto
