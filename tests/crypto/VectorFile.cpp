/*
 * Loads test vector files from the CRYPTO_VECTORS directory into records of name and value pairs,
 * and converts between hex text and bytes. ReadVectors keeps fields in file order and opens a new
 * record at each name listed in recordStarts. VectorRecord's accessors search a record's fields by
 * name, so a name repeated within one record is found only at its first place.
 */
#include "crypto/VectorFile.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace lanchat::crypto::testing {

namespace {

// Strips spaces, tabs and carriage returns from both ends, so " k = v\r" gives "k = v"; the result
// views the argument's characters.
std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::string VectorRecord::Text(std::string_view name) const {
    const auto field = std::find_if(fields.begin(), fields.end(),
                                    [&](const auto& entry) { return entry.first == name; });
    return field == fields.end() ? std::string() : field->second;
}

bool VectorRecord::Has(std::string_view name) const {
    return std::any_of(fields.begin(), fields.end(),
                       [&](const auto& entry) { return entry.first == name; });
}

std::vector<std::uint8_t> VectorRecord::Hex(std::string_view name) const {
    return FromHex(Text(name));
}

std::vector<VectorRecord> ReadVectors(std::string_view fileName,
                                      std::initializer_list<std::string_view> recordStarts) {
    const std::string path = std::string(CRYPTO_VECTORS) + "/" + std::string(fileName);
    std::ifstream file(path);
    if (!file) {
        throw std::runtime_error("cannot read " + path);
    }
    std::vector<VectorRecord> records;
    std::string line;
    while (std::getline(file, line)) {
        // The views below point into line, so name and value are copied into strings before the
        // next getline overwrites it.
        const std::string_view text = Trimmed(line);
        const auto equals = text.find('=');
        if (text.empty() || text.front() == '#' || equals == std::string_view::npos) {
            continue;
        }
        const std::string_view name = Trimmed(text.substr(0, equals));
        // Only the first '=' splits, so "a = b=c" gives name "a" and value "b=c".
        const std::string_view value = Trimmed(text.substr(equals + 1));
        // Fields that come before any record start still open the first record.
        if (records.empty() ||
            std::find(recordStarts.begin(), recordStarts.end(), name) != recordStarts.end()) {
            records.emplace_back();
        }
        records.back().fields.emplace_back(name, value);
    }
    return records;
}

std::vector<std::uint8_t> FromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) {
        throw std::invalid_argument("odd hex: " + std::string(hex));
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t n = 0; n < hex.size(); n += 2) {
        bytes.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(n, 2)), nullptr, 16)));
    }
    return bytes;
}

std::string ToHex(std::span<const std::uint8_t> bytes) {
    // The high nibble comes first, so 0xab becomes "ab".
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0f];
    }
    return hex;
}

}  // namespace lanchat::crypto::testing
