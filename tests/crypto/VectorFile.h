#pragma once

// Reads the published vector files in tests/crypto/vectors: `name = value` lines, `#` comments,
// records that each begin at one of the given names.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lanchat::crypto::testing {

struct VectorRecord {
    std::vector<std::pair<std::string, std::string>> fields;

    // The value of the first field so named; empty when there is none.
    std::string Text(std::string_view name) const;
    bool Has(std::string_view name) const;
    std::vector<std::uint8_t> Hex(std::string_view name) const;
};

std::vector<VectorRecord> ReadVectors(std::string_view fileName,
                                      std::initializer_list<std::string_view> recordStarts);

std::vector<std::uint8_t> FromHex(std::string_view hex);
std::string ToHex(std::span<const std::uint8_t> bytes);

}  // namespace lanchat::crypto::testing
