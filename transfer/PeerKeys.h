#pragma once

// What seals one offer's connection: this program's identity key pair, shared by all its
// offers and downloads rather than copied into each, and the key the other side must hold.
// An offer without them travels in the clear, as to a program that sent no key.

#include <memory>

#include "crypto/X25519.h"

namespace lanchat::transfer {

struct PeerKeys {
    std::shared_ptr<const crypto::KeyPair> local;
    crypto::PublicKey remote{};
};

}  // namespace lanchat::transfer
