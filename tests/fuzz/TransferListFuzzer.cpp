// Any bytes may arrive as the body of a list frame. A list that decodes must stay within the
// limits the receiver relies on, and encode to a body that decodes to the same list.

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzChecks.h"
#include "transfer/TcpFrames.h"

using namespace lanchat::transfer;
using lanchat::fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<std::vector<ListEntry>> entries = DecodeList(body);
    if (!entries) {
        return 0;
    }
    Check(entries->size() <= kListEntryLimit);
    for (const ListEntry& entry : *entries) {
        Check(entry.path.toUtf8().size() <= kPathLimit);
        Check(!entry.isFolder || entry.size == 0);
    }
    const QByteArray again = EncodeList(*entries);
    Check(again.size() <= body.size());
    Check(DecodeList(again) == entries);
    return 0;
}
