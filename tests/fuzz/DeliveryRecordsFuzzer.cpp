// Any bytes may come out of an opened datagram. A line or a receipt must encode to the very
// bytes it came from; a line, given to a receiver, is shown at most once, and its receipt is
// one the sender can read.

#include <cstddef>
#include <cstdint>

#include "delivery/DeliveryRecords.h"
#include "delivery/IncomingStream.h"
#include "fuzz/FuzzChecks.h"

using namespace lanchat::delivery;
using lanchat::fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const std::optional<ReceiptRecord> receipt = DecodeReceipt(bytes)) {
        Check(EncodeReceipt(*receipt) == bytes);
    }
    if (const std::optional<LineRecord> line = DecodeLine(bytes)) {
        Check(EncodeLine(*line) == bytes);
        IncomingStream stream(ReceiverState{{{line->epoch, line->sequence / 2}}});
        for (int time = 0; time < 2; ++time) {
            const IncomingStream::Arrival arrival = stream.LineArrived(*line);
            Check(arrival.shown.size() <= 1 && (time == 0 || arrival.shown.empty()));
            Check(DecodeReceipt(EncodeReceipt(arrival.receipt)) == arrival.receipt);
        }
    }
    return 0;
}
