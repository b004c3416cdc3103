/*
 * Wires the generic identity loader to libcrypto's X25519 generator, and after every load or make
 * checks that the stored public key is the one the stored private key derives. A mismatch turns
 * the outcome into a KeysDoNotMatch failure that carries no keys.
 */
#include "trust/OwnIdentity.h"

#include <algorithm>

#include "crypto/X25519.h"

namespace lanchat::trust {

std::optional<KeyPair> GenerateOwnKeys() {
    const crypto::KeyPair made = crypto::GenerateKeyPair();
    KeyPair keys;
    std::ranges::copy(made.privateKey.View(), keys.privateKey.begin());
    std::copy(made.publicKey.begin(), made.publicKey.end(), keys.publicKey.begin());
    return keys;
}

bool HalvesMatch(const KeyPair& keys) {
    const crypto::PublicKey publicKey = crypto::PublicKeyOf(crypto::PrivateKey(keys.privateKey));
    return std::equal(publicKey.begin(), publicKey.end(), keys.publicKey.begin());
}

IdentityOutcome LoadOrMakeOwnIdentity(const QString& path) {
    IdentityOutcome outcome = LoadOrMakeIdentity(path, GenerateOwnKeys);
    if (outcome.keys && !HalvesMatch(*outcome.keys)) {
        // madeNow is cleared as well, so no caller sees a new key reported alongside no keys.
        outcome = {.keys = std::nullopt,
                   .madeNow = false,
                   .failure = {.reason = TrustFailureReason::KeysDoNotMatch, .path = path}};
    }
    return outcome;
}

}  // namespace lanchat::trust
