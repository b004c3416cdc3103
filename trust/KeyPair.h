#pragma once

// An X25519 key pair as raw bytes, and where new ones come from: the crypto library's
// generator in the programs, a fake one in tests.

#include <QtGlobal>
#include <array>
#include <functional>
#include <optional>

namespace lanchat::trust {

using Key = std::array<quint8, 32>;

struct KeyPair {
    Key privateKey{};
    Key publicKey{};
    friend bool operator==(const KeyPair&, const KeyPair&) = default;
};

// A fresh key pair from a good source of randomness, or nothing when there is none.
using KeyGenerator = std::function<std::optional<KeyPair>()>;

}  // namespace lanchat::trust
