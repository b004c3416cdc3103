#pragma once

// The receiver's side of the streams from one key: shows lines strictly in sequence, holds a
// bounded number after a gap, shows none twice (the highest sequence shown is kept per epoch,
// exactly, with no time window), and answers every line, a duplicate too, with a receipt.

#include <QByteArray>
#include <map>
#include <vector>

#include "delivery/DeliveryRecords.h"
#include "delivery/DeliveryStore.h"

namespace lanchat::delivery {

class IncomingStream {
  public:
    // How far past a gap lines are held: the span of the receipt's bitmap.
    static constexpr quint64 kHoldSpan = 64;
    // Epochs of one key remembered; a sender starts a new one only when its saved state is lost.
    static constexpr size_t kEpochLimit = 8;

    struct Arrival {
        // Lines to show now, in order.
        std::vector<QByteArray> shown;
        ReceiptRecord receipt;
    };

    // holdLimit bounds the lines held after a gap; those beyond it are not acknowledged, so
    // the sender sends them again later.
    explicit IncomingStream(const ReceiverState& state, size_t holdLimit = kHoldSpan);

    Arrival LineArrived(const LineRecord& record);
    // Goes on from the marks another program of the user saved since this one loaded or saved
    // them: held lines it showed are dropped, the others stay held.
    void TakeUp(const ReceiverState& stored);

    // What a store keeps, and whether it changed since the last call.
    ReceiverState State() const { return state_; }
    bool TakeStateChanged();

  private:
    EpochMark& MarkOf(quint64 epoch);

    ReceiverState state_;
    size_t holdLimit_;
    // Held lines of the epoch that sent last.
    quint64 heldEpoch_ = 0;
    std::map<quint64, QByteArray> held_;
    bool stateChanged_ = false;
};

}  // namespace lanchat::delivery
