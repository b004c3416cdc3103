#pragma once

// The sender's side of one stream of private lines to one key: numbers the lines, decides which
// to send and when (retries at 0.5, 1, 2, 4 and 8 s after the first sending, then at each
// presence of the peer), keeps at most a window of lines in flight, learns from receipts what
// was shown, and tells the caller each line's state. No clock and no socket: the caller passes
// the time in, seals and sends what Poll returns, and calls Poll again by NextWakeMs.

#include <QByteArray>
#include <array>
#include <deque>
#include <optional>
#include <vector>

#include "delivery/DeliveryRecords.h"
#include "delivery/DeliveryStore.h"

namespace lanchat::delivery {

enum class LineState {
    // Being sent; also while it waits for room in the window.
    Sending,
    // Shown to the peer.
    Delivered,
    // The peer is away or does not answer: it will be delivered when back.
    Away,
    // Given up; the reason says why.
    Undelivered,
};

enum class UndeliveredReason {
    None,
    // Not acknowledged within kExpiryMs of being written.
    Expired,
};

struct LineChange {
    quint64 sequence = 0;
    LineState state = LineState::Sending;
    UndeliveredReason reason = UndeliveredReason::None;
    friend bool operator==(const LineChange&, const LineChange&) = default;
};

class OutgoingStream {
  public:
    // When each retry goes, after the line was first sent.
    static constexpr std::array<qint64, 5> kRetryOffsetsMs{500, 1000, 2000, 4000, 8000};
    // Unanswered this long after the first sending, the line waits for the peer to come back.
    static constexpr qint64 kAwayAfterMs = 16000;
    static constexpr qint64 kExpiryMs = qint64{7} * 24 * 60 * 60 * 1000;
    // Lines sent before the oldest is acknowledged; within the receipt's bitmap.
    static constexpr quint64 kInFlightLimit = 32;
    // Lines kept for one key; more are refused when written.
    static constexpr qsizetype kQueueLimit = 1000;

    // A stream saved before, or a new one with a fresh epoch and nothing sent. It starts as if
    // the key were not proven: lines wait as Away until KeyProven.
    explicit OutgoingStream(const SenderState& state);

    // The new line's sequence, or nothing when kQueueLimit lines wait already.
    std::optional<quint64> Submit(QByteArray line, qint64 nowMs);
    // Takes back the line Submit just numbered, its number and its change, as if never written:
    // its numbering could not be saved, so it must not go out.
    void WithdrawLast();
    // A handshake proved the key (from any address): everything waiting goes again, oldest
    // first, on a fresh schedule.
    void KeyProven();
    // The session is gone: nothing is sent, and the lines wait as Away.
    void KeyLost();
    // The peer was heard: lines that ran out of retries go once more.
    void PresenceHeard();
    // False when the receipt is not for this stream.
    bool ReceiptArrived(const ReceiptRecord& receipt);
    // Goes on from the stream as another program of the user saved it since this one loaded or
    // saved it, which is what that program found plus what it did. Lines it numbered are sent
    // as the others; lines this program saw end stay ended; lines that ended there are told of
    // at the next Poll: given up if old enough to have been, else shown.
    void TakeUp(const SenderState& stored);

    // Lines to seal and send now, oldest first; also expires lines and notes those gone Away.
    std::vector<LineRecord> Poll(qint64 nowMs);
    // When Poll has something to do next; at or before now means at once.
    std::optional<qint64> NextWakeMs() const;
    // States reached since the last call, in the order they were reached.
    std::vector<LineChange> TakeChanges();

    // What a store keeps, and whether it changed since it was last saved.
    SenderState State() const;
    bool StateChanged() const { return stateChanged_; }
    // Lines written and not yet acknowledged or given up.
    bool HasLines() const { return !lines_.empty(); }
    void StateSaved() { stateChanged_ = false; }
    quint64 Epoch() const { return epoch_; }

  private:
    struct Pending {
        quint64 sequence = 0;
        QByteArray line;
        qint64 submittedMs = 0;
        LineState state = LineState::Away;
        // Sendings so far on the current schedule, and when the first of them went.
        int sendings = 0;
        qint64 firstSentMs = 0;
        // The receiver holds it after a gap: its retries are not sent.
        bool held = false;
        bool presenceDue = false;
    };

    void SetState(Pending& line, LineState state, UndeliveredReason reason = {});
    bool InWindow(const Pending& line) const;
    static bool Expired(const Pending& line, qint64 nowMs);
    std::optional<qint64> DueMs(const Pending& line) const;

    quint64 epoch_ = 0;
    quint64 nextSequence_ = 1;
    std::deque<Pending> lines_;
    std::vector<Pending> endedElsewhere_;
    bool proven_ = false;
    bool stateChanged_ = false;
    std::vector<LineChange> changes_;
};

}  // namespace lanchat::delivery
