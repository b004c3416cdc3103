// Any bytes may come out of an opened datagram. A line or a receipt must encode to the very
// bytes it came from; a line, given to a receiver, is shown at most once, and its receipt is
// one the sender can read; a receipt, given to a sender, delivers no more than it says.

#include <cstddef>
#include <cstdint>

#include "delivery/DeliveryRecords.h"
#include "delivery/IncomingStream.h"
#include "delivery/OutgoingStream.h"
#include "fuzz/FuzzChecks.h"

using namespace lanchat::delivery;
using lanchat::fuzzing::Check;

namespace {

constexpr quint64 kWritten = 40;

// A receipt, taken as one for a stream of 40 lines in flight, marks delivered only what its
// cumulative sequence covers, and none of it is sent again.
void CheckSender(ReceiptRecord receipt) {
    OutgoingStream stream({});
    stream.KeyProven();
    for (quint64 i = 0; i < kWritten; ++i) {
        stream.Submit("line", 0);
    }
    stream.Poll(0);
    stream.TakeChanges();
    receipt.epoch = stream.Epoch();
    receipt.cumulative %= kWritten + 8;
    // One for lines never written is refused whole.
    const bool taken = receipt.cumulative <= kWritten;
    Check(stream.ReceiptArrived(receipt) == taken);
    const quint64 covered = taken ? receipt.cumulative : 0;
    for (const LineChange& change : stream.TakeChanges()) {
        Check(change.state == LineState::Delivered && change.sequence <= covered);
    }
    for (const LineRecord& record : stream.Poll(60'000)) {
        Check(record.sequence > covered && record.oldest > covered);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const std::optional<ReceiptRecord> receipt = DecodeReceipt(bytes)) {
        Check(EncodeReceipt(*receipt) == bytes);
        CheckSender(*receipt);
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
