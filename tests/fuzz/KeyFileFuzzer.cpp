// Any bytes may stand in the identity key file. Bytes that decode are a key file of exactly
// its size, encoding the key pair again gives them back, and any other bytes are refused
// with one of the reasons a key file's contents can have.

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzChecks.h"
#include "trust/KeyFileFormat.h"

using namespace lanchat::trust;
using lanchat::fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::variant<KeyPair, TrustFailureReason> decoded = DecodeKeyFile(bytes);
    if (const auto* keys = std::get_if<KeyPair>(&decoded)) {
        Check(bytes.size() == kKeyFileSize);
        Check(EncodeKeyFile(*keys) == bytes);
        return 0;
    }
    const TrustFailureReason reason = std::get<TrustFailureReason>(decoded);
    Check(reason == TrustFailureReason::WrongSize || reason == TrustFailureReason::WrongHeader ||
          reason == TrustFailureReason::NewerVersion ||
          reason == TrustFailureReason::WrongChecksum);
    return 0;
}
