#pragma once

// Every stream of private lines this program sends, one per peer's pinned key (never per
// nickname or address), saved through the store whenever what must outlive a restart changes:
// a line is numbered and saved before it can be sent, so a restart never numbers two lines
// alike. A line whose numbering could not be saved is refused; any other state not saved is
// saved again at the next change (until then a restart only sends some lines again). Lines for
// a key that is away wait here until the caller says the key was proven.
//
// Another program of the user may save a stream too (it shares the store): before a line is
// written to a key, the key is proven or heard, or a receipt from it is taken, the outbox takes
// the stream up as that program saved it, and a save refused because that program saved just
// then goes once more on what it saved. Changes then name lines the caller may not know yet.

#include <QByteArray>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "delivery/DeliveryStore.h"
#include "delivery/OutgoingStream.h"

namespace lanchat::delivery {

class Outbox {
  public:
    struct Outgoing {
        QByteArray key;
        LineRecord record;
        friend bool operator==(const Outgoing&, const Outgoing&) = default;
    };
    struct Change {
        QByteArray key;
        LineChange change;
        friend bool operator==(const Change&, const Change&) = default;
    };

    explicit Outbox(DeliveryStore& store);

    // OutgoingStream says what each of these does, for the stream to key. Submit gives nothing
    // too when the line could not be saved.
    std::optional<quint64> Submit(const QByteArray& key, QByteArray line, qint64 nowMs);
    void KeyProven(const QByteArray& key);
    void KeyLost(const QByteArray& key);
    void PresenceHeard(const QByteArray& key);
    void ReceiptArrived(const QByteArray& key, const ReceiptRecord& receipt);

    std::vector<Outgoing> Poll(qint64 nowMs);
    std::optional<qint64> NextWakeMs() const;
    // Whether lines wait for key: written, and neither acknowledged nor given up.
    bool HasLinesFor(const QByteArray& key) const;
    std::vector<Change> TakeChanges();

  private:
    // The stream to key, begun when the first line is written to it.
    OutgoingStream& StreamTo(const QByteArray& key);
    OutgoingStream* ExistingStream(const QByteArray& key);
    OutgoingStream& Begin(const QByteArray& key, const SenderState& state);
    // True when another program saved the stream to key since this one loaded or saved it,
    // and the stream goes on from what it saved.
    bool TakeUpIfChanged(const QByteArray& key);
    // The line numbered and saved; nothing, and the line withdrawn, when it was not saved.
    std::optional<quint64> SubmitAndSave(const QByteArray& key, const QByteArray& line,
                                         qint64 nowMs);
    void PollStream(const QByteArray& key, OutgoingStream& stream, qint64 nowMs,
                    std::vector<Outgoing>* outgoing);
    // False when the stream changed and could not be saved.
    bool SaveIfChanged(const QByteArray& key, OutgoingStream& stream);
    bool Save(const QByteArray& key, OutgoingStream& stream);

    DeliveryStore& store_;
    std::map<QByteArray, OutgoingStream> streams_;
    // Keys with a session now, so that a stream begun later knows it may send.
    std::set<QByteArray> proven_;
};

}  // namespace lanchat::delivery
