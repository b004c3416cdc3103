/*
 * Backs Wipe with libcrypto's OPENSSL_cleanse.
 */
#include "crypto/SecretBytes.h"

#include <openssl/crypto.h>

namespace lanchat::crypto {

void Wipe(std::span<std::uint8_t> bytes) {
    OPENSSL_cleanse(bytes.data(), bytes.size());
}

}  // namespace lanchat::crypto
