#pragma once

// ChaCha20-Poly1305 (RFC 8439) under one key, with the Noise nonce layout: four zero bytes, then
// the 64-bit counter little-endian. It keeps one libcrypto context keyed once, so a message costs
// only setting its nonce; the cipher is fetched once per process.

#include <cstdint>
#include <span>

#include "crypto/Hashes.h"
#include "crypto/SecretBytes.h"

using EVP_CIPHER_CTX = struct evp_cipher_ctx_st;

namespace lanchat::crypto {

class ChaChaPoly {
  public:
    static constexpr std::size_t kTagSize = 16;
    // The most one call takes, well above Noise's 65 535-byte messages.
    static constexpr std::size_t kMaxPlaintextSize = 1 << 24;

    explicit ChaChaPoly(const SymmetricKey& key);
    ~ChaChaPoly();
    ChaChaPoly(ChaChaPoly&& other) noexcept;
    ChaChaPoly& operator=(ChaChaPoly&& other) noexcept;
    ChaChaPoly(const ChaChaPoly&) = delete;
    ChaChaPoly& operator=(const ChaChaPoly&) = delete;

    // Writes the ciphertext and its tag, plaintext.size() + kTagSize bytes, to sealed.
    // False only for a plaintext over kMaxPlaintextSize or an output of the wrong size.
    bool Seal(std::uint64_t nonce, Bytes ad, Bytes plaintext, std::span<std::uint8_t> sealed);
    // Writes sealed.size() - kTagSize bytes of plaintext to plaintext when the tag holds; when it
    // does not, plaintext is left zeroed and the answer is false.
    bool Open(std::uint64_t nonce, Bytes ad, Bytes sealed, std::span<std::uint8_t> plaintext);

  private:
    bool Start(std::uint64_t nonce, bool encrypt, Bytes ad);

    EVP_CIPHER_CTX* context_;
};

}  // namespace lanchat::crypto
