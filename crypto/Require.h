#pragma once

// libcrypto fails the steps wrapped in Require only when memory runs out (or the library is
// broken): going on without the key, hash or cipher asked for would be worse than stopping.

#include <cstdlib>

namespace lanchat::crypto {

inline void Require(bool done) {
    if (!done) {
        std::abort();
    }
}

}  // namespace lanchat::crypto
