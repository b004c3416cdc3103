#pragma once

// The user's identity as the programs use it: X25519 keys from libcrypto, made on first start,
// and on every start checked that the public half is the one the private half gives, since a
// key file whose halves disagree would make every handshake fail.

#include <QString>

#include "trust/IdentityKey.h"

namespace lanchat::trust {

// LoadOrMakeIdentity with libcrypto's generator and the check of the halves; a mismatch is
// the failure KeysDoNotMatch and leaves the file as it is.
IdentityOutcome LoadOrMakeOwnIdentity(const QString& path);

// What the generator of the programs makes, and what the check reads.
std::optional<KeyPair> GenerateOwnKeys();
bool HalvesMatch(const KeyPair& keys);

}  // namespace lanchat::trust
