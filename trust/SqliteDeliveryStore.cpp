/*
 * Keeps senders' and receivers' delivery streams in SQLite, one row per stream key, in a file
 * several programs of the user may share. Each stream row carries a saves count: a load notes the
 * count it saw in knownSenders_ or knownReceivers_, and a save claims the row only while the count
 * still has that value, raising it by one. A stale claim fails the whole save as
 * StreamSavedElsewhere, and ReloadSenderIfChanged or ReloadReceiverIfChanged then reread only a
 * stream whose count moved. Loads and saves run in TrustFile write transactions and reloads in
 * read transactions, with the last failure kept in lastFailure_.
 */
#include "trust/SqliteDeliveryStore.h"

#include <sqlite3.h>

namespace lanchat::trust {

namespace {

using delivery::EpochMark;
using delivery::ReceiverState;
using delivery::SenderState;
using delivery::StoredLine;

// Not an SQLite result code: another program saved the stream since this one loaded it.
constexpr int kSavedElsewhere = -1;

constexpr char kSenders[] = "SELECT key, epoch, next_sequence, saves FROM sender_streams";
// Both whole-table reads; lines come ordered by key and sequence, so each stream's list is built
// in ascending order.
constexpr char kSenderLines[] =
    "SELECT key, sequence, line, submitted_at FROM sender_lines ORDER BY key, sequence";
constexpr char kSenderSaves[] = "SELECT saves FROM sender_streams WHERE key = ?1";
constexpr char kSender[] = "SELECT epoch, next_sequence FROM sender_streams WHERE key = ?1";
constexpr char kLinesOfSender[] =
    "SELECT sequence, line, submitted_at FROM sender_lines WHERE key = ?1 ORDER BY sequence";
// No row comes back when the stream's saves are not the ones this program knows.
constexpr char kClaimSender[] =
    "INSERT INTO sender_streams(key, epoch, next_sequence, saves) VALUES (?1, ?3, ?4, 1) "
    "ON CONFLICT(key) DO UPDATE SET epoch = excluded.epoch, "
    "next_sequence = excluded.next_sequence, saves = saves + 1 WHERE saves = ?2 RETURNING saves";
constexpr char kDropSenderLines[] = "DELETE FROM sender_lines WHERE key = ?1 AND sequence < ?2";
constexpr char kAddSenderLine[] =
    "INSERT INTO sender_lines(key, sequence, line, submitted_at) VALUES (?1, ?2, ?3, ?4)";
constexpr char kReceivers[] = "SELECT key, saves FROM receiver_streams";
constexpr char kReceiverEpochs[] =
    "SELECT key, epoch, delivered FROM receiver_epochs ORDER BY key, position";
constexpr char kReceiverSaves[] = "SELECT saves FROM receiver_streams WHERE key = ?1";
constexpr char kEpochsOfReceiver[] =
    "SELECT epoch, delivered FROM receiver_epochs WHERE key = ?1 ORDER BY position";
// Works like the sender claim: a new stream row starts at saves 1, and an existing one advances
// only from the count bound as ?2. With known 3 and 3 stored, the row goes to 4 and is returned;
// with 5 stored, no row comes back.
constexpr char kClaimReceiver[] =
    "INSERT INTO receiver_streams(key, saves) VALUES (?1, 1) "
    "ON CONFLICT(key) DO UPDATE SET saves = saves + 1 WHERE saves = ?2 RETURNING saves";
constexpr char kDropReceiverEpochs[] = "DELETE FROM receiver_epochs WHERE key = ?1";
// Epochs carry a position so their order survives; loads read them back ordered by it.
constexpr char kAddReceiverEpoch[] =
    "INSERT INTO receiver_epochs(key, position, epoch, delivered) VALUES (?1, ?2, ?3, ?4)";

// Unsigned values keep their bits in SQLite's signed integers.
qint64 Signed(quint64 value) {
    // For example, 2^64 - 1 is stored as -1 and comes back unchanged through Unsigned.
    return static_cast<qint64>(value);
}

quint64 Unsigned(qint64 value) {
    return static_cast<quint64>(value);
}

// Steps through every row of query, then makes it ready to run again: SQLITE_OK or an error.
int EachRow(SqliteStatement& query, const std::function<void()>& row) {
    int code = SQLITE_ROW;
    while ((code = query.Step()) == SQLITE_ROW) {
        row();
    }
    query.Reset();
    // DONE becomes OK so that callers test a single success code; any other step result is passed
    // on after the reset.
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

}  // namespace

std::unique_ptr<SqliteDeliveryStore> SqliteDeliveryStore::Open(
    const QString& path, TrustFailure* failure, std::chrono::milliseconds busyTimeout) {
    std::unique_ptr<SqliteDeliveryStore> store(new SqliteDeliveryStore());
    Statements& statements = store->statements_;
    store->file_ = TrustFile::Open(path,
                                   {{kSenders, &statements.senders},
                                    {kSenderLines, &statements.senderLines},
                                    {kSenderSaves, &statements.senderSaves},
                                    {kSender, &statements.sender},
                                    {kLinesOfSender, &statements.linesOfSender},
                                    {kClaimSender, &statements.claimSender},
                                    {kDropSenderLines, &statements.dropSenderLines},
                                    {kAddSenderLine, &statements.addSenderLine},
                                    {kReceivers, &statements.receivers},
                                    {kReceiverEpochs, &statements.receiverEpochs},
                                    {kReceiverSaves, &statements.receiverSaves},
                                    {kEpochsOfReceiver, &statements.epochsOfReceiver},
                                    {kClaimReceiver, &statements.claimReceiver},
                                    {kDropReceiverEpochs, &statements.dropReceiverEpochs},
                                    {kAddReceiverEpoch, &statements.addReceiverEpoch}},
                                   failure, busyTimeout);
    // The store is handed out only when its file opened; failure and busyTimeout go through to
    // TrustFile::Open.
    return store->file_ ? std::move(store) : nullptr;
}

template <typename State, typename Known>
std::map<QByteArray, State> SqliteDeliveryStore::Load(
    std::map<QByteArray, Known>* known,
    int (SqliteDeliveryStore::*inside)(std::map<QByteArray, State>*)) {
    std::map<QByteArray, State> states;
    // The counts are filled inside the transaction, so they are cleared before it and again on
    // failure. A failed load then leaves no counts from a partial read, and a later save claims
    // with 0, which a row made here never holds because rows start at 1 and only grow.
    known->clear();
    if (!Transact([&] { return (this->*inside)(&states); })) {
        known->clear();
        return {};
    }
    return states;
}

std::map<QByteArray, SenderState> SqliteDeliveryStore::LoadSenders() {
    return Load(&knownSenders_, &SqliteDeliveryStore::LoadSendersInside);
}

int SqliteDeliveryStore::LoadSendersInside(std::map<QByteArray, SenderState>* senders) {
    SqliteStatement& streams = statements_.senders;
    const int code = EachRow(streams, [&] {
        const QByteArray key = streams.Blob(0);
        const quint64 nextSequence = Unsigned(streams.Int(2));
        (*senders)[key] = SenderState{Unsigned(streams.Int(1)), nextSequence, {}};
        // The counts come from the same transaction as the states, so each one matches what was
        // loaded.
        knownSenders_[key] = {streams.Int(3), nextSequence};
    });
    if (code != SQLITE_OK) {
        return code;
    }
    SqliteStatement& lines = statements_.senderLines;
    // operator[] adds a state for any line whose key had no stream row.
    return EachRow(lines, [&] {
        (*senders)[lines.Blob(0)].lines.push_back(
            StoredLine{Unsigned(lines.Int(1)), lines.Blob(2), lines.Int(3)});
    });
}

std::map<QByteArray, ReceiverState> SqliteDeliveryStore::LoadReceivers() {
    return Load(&knownReceivers_, &SqliteDeliveryStore::LoadReceiversInside);
}

int SqliteDeliveryStore::LoadReceiversInside(std::map<QByteArray, ReceiverState>* receivers) {
    SqliteStatement& streams = statements_.receivers;
    const int code = EachRow(streams, [&] {
        const QByteArray key = streams.Blob(0);
        (*receivers)[key] = ReceiverState{};
        knownReceivers_[key] = streams.Int(1);
    });
    if (code != SQLITE_OK) {
        return code;
    }
    SqliteStatement& epochs = statements_.receiverEpochs;
    return EachRow(epochs, [&] {
        (*receivers)[epochs.Blob(0)].epochs.push_back(
            EpochMark{Unsigned(epochs.Int(1)), Unsigned(epochs.Int(2))});
    });
}

std::optional<SenderState> SqliteDeliveryStore::ReloadSenderIfChanged(const QByteArray& key) {
    // operator[] adds an entry for a key not seen before, so its counts exist for the next save.
    KnownSender& known = knownSenders_[key];
    std::optional<SenderState> sender =
        Reload(statements_.senderSaves, key, &known.saves, &SqliteDeliveryStore::ReadSenderInside);
    if (sender) {
        // nextSequence follows the reload, since the next save uses it to tell which lines the
        // file already holds.
        known.nextSequence = sender->nextSequence;
    }
    return sender;
}

std::optional<ReceiverState> SqliteDeliveryStore::ReloadReceiverIfChanged(const QByteArray& key) {
    return Reload(statements_.receiverSaves, key, &knownReceivers_[key],
                  &SqliteDeliveryStore::ReadReceiverInside);
}

template <typename State>
std::optional<State> SqliteDeliveryStore::Reload(SqliteStatement& savesOf, const QByteArray& key,
                                                 qint64* known,
                                                 int (SqliteDeliveryStore::*read)(const QByteArray&,
                                                                                  State*)) {
    std::optional<State> state;
    qint64 saves = *known;
    // All in one read transaction. A count equal to the known one, or no row at all, reads nothing
    // more and gives nullopt; only a different count reads the whole stream.
    const bool done = Read([&] {
        savesOf.BindBlob(1, key);
        const int code = EachRow(savesOf, [&] { saves = savesOf.Int(0); });
        return code != SQLITE_OK || saves == *known ? code : (this->*read)(key, &state.emplace());
    });
    if (!done || !state) {
        return std::nullopt;
    }
    *known = saves;
    return state;
}

int SqliteDeliveryStore::ReadSenderInside(const QByteArray& key, SenderState* sender) {
    SqliteStatement& stream = statements_.sender;
    stream.BindBlob(1, key);
    const int code = EachRow(stream, [&] {
        sender->epoch = Unsigned(stream.Int(0));
        sender->nextSequence = Unsigned(stream.Int(1));
    });
    if (code != SQLITE_OK) {
        return code;
    }
    SqliteStatement& lines = statements_.linesOfSender;
    lines.BindBlob(1, key);
    return EachRow(lines, [&] {
        sender->lines.push_back(StoredLine{Unsigned(lines.Int(0)), lines.Blob(1), lines.Int(2)});
    });
}

int SqliteDeliveryStore::ReadReceiverInside(const QByteArray& key, ReceiverState* receiver) {
    SqliteStatement& epochs = statements_.epochsOfReceiver;
    epochs.BindBlob(1, key);
    return EachRow(epochs, [&] {
        receiver->epochs.push_back(EpochMark{Unsigned(epochs.Int(0)), Unsigned(epochs.Int(1))});
    });
}

bool SqliteDeliveryStore::SaveSender(const QByteArray& key, const SenderState& state) {
    qint64 saves = 0;
    if (!Transact([&] { return SaveSenderInside(key, state, &saves); })) {
        return false;
    }
    // Counts advance only after the transaction succeeded, so a failed save leaves the old ones in
    // place for the next claim.
    knownSenders_[key] = {saves, state.nextSequence};
    return true;
}

int SqliteDeliveryStore::SaveSenderInside(const QByteArray& key, const SenderState& state,
                                          qint64* saves) {
    const auto known = knownSenders_.find(key);
    // before is what the file held after this program's last save or load: its saves for the
    // claim, and its nextSequence for the lines.
    const KnownSender before = known != knownSenders_.end() ? known->second : KnownSender{};
    SqliteStatement& claim = statements_.claimSender;
    claim.BindInt(3, Signed(state.epoch));
    claim.BindInt(4, Signed(state.nextSequence));
    int code = Claim(claim, key, before.saves, saves);
    // The file holds the lines this program saved last: those since acknowledged or given up
    // go, and those numbered since come.
    SqliteStatement& drop = statements_.dropSenderLines;
    if (code == SQLITE_OK) {
        drop.BindBlob(1, key);
        drop.BindInt(
            2, Signed(state.lines.empty() ? state.nextSequence : state.lines.front().sequence));
        code = drop.Run();
    }
    SqliteStatement& add = statements_.addSenderLine;
    for (const StoredLine& line : state.lines) {
        // A failed claim, drop or insert stops the loop, and its code is returned.
        if (code != SQLITE_OK) {
            break;
        }
        // Lines below the last known nextSequence are taken as already in the file and are left as
        // they are.
        if (line.sequence < before.nextSequence) {
            continue;
        }
        add.BindBlob(1, key);
        add.BindInt(2, Signed(line.sequence));
        add.BindBlob(3, line.line);
        add.BindInt(4, line.submittedMs);
        code = add.Run();
    }
    return code;
}

bool SqliteDeliveryStore::SaveReceiver(const QByteArray& key, const ReceiverState& state) {
    qint64 saves = 0;
    if (!Transact([&] { return SaveReceiverInside(key, state, &saves); })) {
        return false;
    }
    knownReceivers_[key] = saves;
    return true;
}

int SqliteDeliveryStore::SaveReceiverInside(const QByteArray& key, const ReceiverState& state,
                                            qint64* saves) {
    const auto known = knownReceivers_.find(key);
    int code = Claim(statements_.claimReceiver, key,
                     known != knownReceivers_.end() ? known->second : 0, saves);
    SqliteStatement& drop = statements_.dropReceiverEpochs;
    // Receiver epochs are rewritten whole on every save, numbered from position 0.
    if (code == SQLITE_OK) {
        drop.BindBlob(1, key);
        code = drop.Run();
    }
    SqliteStatement& add = statements_.addReceiverEpoch;
    for (size_t position = 0; code == SQLITE_OK && position < state.epochs.size(); ++position) {
        add.BindBlob(1, key);
        add.BindInt(2, static_cast<qint64>(position));
        add.BindInt(3, Signed(state.epochs[position].epoch));
        add.BindInt(4, Signed(state.epochs[position].delivered));
        code = add.Run();
    }
    return code;
}

int SqliteDeliveryStore::Claim(SqliteStatement& claim, const QByteArray& key, qint64 known,
                               qint64* saves) {
    claim.BindBlob(1, key);
    claim.BindInt(2, known);
    // Step rather than Run, since RETURNING gives a row; DONE means the conflict's WHERE failed
    // and nothing was written.
    int code = claim.Step();
    if (code == SQLITE_ROW) {
        *saves = claim.Int(0);
        code = SQLITE_OK;
    } else if (code == SQLITE_DONE) {
        code = kSavedElsewhere;
    }
    claim.Reset();
    return code;
}

bool SqliteDeliveryStore::Transact(const std::function<int()>& work) {
    lastFailure_ = file_->InTransaction(work);
    // A failure carrying the sentinel becomes StreamSavedElsewhere, and error is cleared so that
    // no caller reads the sentinel as an SQLite code.
    if (lastFailure_ && lastFailure_->error == kSavedElsewhere) {
        lastFailure_->reason = TrustFailureReason::StreamSavedElsewhere;
        lastFailure_->error = 0;
    }
    return !lastFailure_;
}

bool SqliteDeliveryStore::Read(const std::function<int()>& work) {
    std::optional<TrustFailure> failure = file_->InReadTransaction(work);
    // Unlike Transact, a successful read leaves lastFailure_ as it was.
    if (!failure) {
        return true;
    }
    lastFailure_ = std::move(failure);
    return false;
}

}  // namespace lanchat::trust
