#pragma once

// What of delivery must outlive a restart of either side, as plain values, and the narrow
// interface through which the outbox and the inbox save it. Times are milliseconds since the
// Unix epoch, so that they mean the same after a restart.

#include <QByteArray>
#include <map>
#include <optional>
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

// Keys are the peers' pinned public keys, as bytes. Another program of the user may share the
// saved streams: of two that loaded a stream, the first to save it holds it, and the other's saves
// of it are refused until it reloads it.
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
    // The stream of key as another program saved it since this store last loaded, reloaded or
    // saved it, which makes this store its holder again; nothing when no other program did, or
    // when it could not be read.
    virtual std::optional<SenderState> ReloadSenderIfChanged(const QByteArray& key) = 0;
    virtual std::optional<ReceiverState> ReloadReceiverIfChanged(const QByteArray& key) = 0;
};

}  // namespace lanchat::delivery
