// Any bytes may be what a sealed record carries: a private line's fields, or a record of file
// transfer. What decodes must encode to the very bytes it came from.

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzChecks.h"
#include "sealedlines/SealedRecords.h"

using namespace lanchat::sealedlines;
using lanchat::fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const std::optional<LineFields> fields = DecodeLineFields(bytes)) {
        Check(EncodeLineFields(*fields) == bytes);
    }
    if (const std::optional<CarriedRecord> carried = DecodeCarried(bytes)) {
        Check(EncodeCarried(*carried) == bytes);
    }
    return 0;
}
