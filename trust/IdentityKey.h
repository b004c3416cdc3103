#pragma once

// The user's own long-term key pair on disk, shared by every lanchat program of the user:
// read when it is there, made and saved on first start, and never replaced. A key file that
// cannot be trusted as it is switches the sealed features off rather than being made anew,
// since a new key would look like an impostor to everyone who pinned the old one.

#include <QString>
#include <optional>

#include "trust/KeyPair.h"
#include "trust/TrustFailure.h"

namespace lanchat::trust {

struct IdentityOutcome {
    std::optional<KeyPair> keys;  // empty: the sealed features stay off, for failure
    bool madeNow = false;         // a new key: this program made and saved it
    TrustFailure failure;
};

// Reads the key file at path, in a folder of the user's alone (made 0700 when missing). When
// there is none, saves a key pair from generate through a temporary file (0600) and a rename
// that never replaces an existing file; when another program saved its key first, that key
// is read and used, so programs starting at once end with the same key.
IdentityOutcome LoadOrMakeIdentity(const QString& path, const KeyGenerator& generate);

}  // namespace lanchat::trust
