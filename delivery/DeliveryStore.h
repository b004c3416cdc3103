#pragma once

// What of delivery must outlive a restart of either side, as plain values, and the narrow
// interface through which the outbox and the inbox save it. Times are milliseconds since the
// Unix epoch, so that they mean the same after a restart.

#include <QByteArray>
#include <map>
#include <vector>

namespace lanchat::delivery {

struct StoredLine {
    quint64 sequence = 0;
    QByteArray line;
    qint64 submittedMs = 0;
    friend bool operator==(const StoredLine&, const StoredLine&) = default;
};

// A sender's stream to one key: the lines not yet acknowledged, oldest first.
struct SenderState {
    quint64 epoch = 0;
    quint64 nextSequence = 1;
    std::vector<StoredLine> lines;
    friend bool operator==(const SenderState&, const SenderState&) = default;
};

// How far a stream from a peer was shown.
struct EpochMark {
    quint64 epoch = 0;
    quint64 delivered = 0;
    friend bool operator==(const EpochMark&, const EpochMark&) = default;
};

// A receiver's streams from one key, the most recently used last.
struct ReceiverState {
    std::vector<EpochMark> epochs;
    friend bool operator==(const ReceiverState&, const ReceiverState&) = default;
};

// Keys are the peers' pinned public keys, as bytes.
class DeliveryStore {
  public:
    virtual ~DeliveryStore() = default;
    virtual std::map<QByteArray, SenderState> LoadSenders() = 0;
    virtual std::map<QByteArray, ReceiverState> LoadReceivers() = 0;
    // A stream with no lines left and nothing to number may be saved too: its epoch and next
    // sequence must outlive it. False when nothing was saved (a full or read-only disk, a file
    // held by another program): the state saved before stays whole.
    virtual bool SaveSender(const QByteArray& key, const SenderState& state) = 0;
    virtual bool SaveReceiver(const QByteArray& key, const ReceiverState& state) = 0;
};

}  // namespace lanchat::delivery
