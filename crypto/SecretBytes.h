#pragma once

// A fixed number of secret bytes (a private key, a chaining key, a cipher key) that are wiped
// wherever a copy of them is dropped, so no key outlives its holder in freed memory.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace lanchat::crypto {

// Overwrites the bytes in a way the compiler may not leave out.
void Wipe(std::span<std::uint8_t> bytes);

template <std::size_t N>
class SecretBytes {
  public:
    SecretBytes() = default;
    explicit SecretBytes(std::span<const std::uint8_t, N> bytes) {
        std::copy(bytes.begin(), bytes.end(), bytes_.begin());
    }
    SecretBytes(const SecretBytes&) = default;
    SecretBytes& operator=(const SecretBytes&) = default;
    ~SecretBytes() { Wipe(bytes_); }

    std::span<const std::uint8_t, N> View() const { return bytes_; }
    std::span<std::uint8_t, N> Bytes() { return bytes_; }

  private:
    std::array<std::uint8_t, N> bytes_{};
};

using SymmetricKey = SecretBytes<32>;

}  // namespace lanchat::crypto
