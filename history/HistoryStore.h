#pragma once

// The history on disk: one SQLite file, in WAL mode so that a search never waits for a
// writer and two programs of one user can write at once. Lines are added in batches, one
// transaction each, and to the index of character pairs afterwards; text of two characters
// or more is found through that index, and in the lines not yet in it one by one, as is one
// character. Not for use from two threads at once: each thread opens its own.

#include <QHash>
#include <QString>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "history/HistoryFile.h"
#include "history/HistoryLine.h"
#include "history/HistoryQuery.h"
#include "sqlite/SqliteDatabase.h"

namespace lanchat {

class HistoryStore {
  public:
    using Deadline = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::milliseconds kBusyTimeout{5000};

    // Opens the file, or creates it (mode 0600) and its folder (mode 0700), and brings an
    // older layout up to date. A damaged file is renamed aside with the time in its name;
    // the next open then creates a new one. On failure: null, and why.
    static std::unique_ptr<HistoryStore> Open(const QString& path, HistoryFailure* failure,
                                              std::chrono::milliseconds busyTimeout = kBusyTimeout);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Adds the lines in one transaction: all of them or, on failure, none.
    std::optional<HistoryFailure> Append(std::span<const KeptLine> lines);
    // The same, but it stops adding lines once the deadline has passed and commits those
    // added: written says how many, from the first. Waiting for another program's
    // transaction stops at the deadline too; that is a failure only once the file has been
    // held for longer than the busy timeout.
    std::optional<HistoryFailure> AppendUntil(std::span<const KeptLine> lines, Deadline deadline,
                                              qsizetype* written);

    // Adds the lines kept but not yet in the index to it, oldest first, until the deadline
    // has passed; complete says whether none are left.
    std::optional<HistoryFailure> IndexUntil(Deadline deadline, bool* complete);

    // One page of the lines that match, in the query's order; found is replaced.
    std::optional<HistoryFailure> Search(const HistoryQuery& query,
                                         std::vector<HistoryLine>* found);

    // Deletes every line, and overwrites what they were on disk.
    std::optional<HistoryFailure> DeleteAll();
    // Deletes the lines kept more than days days before now, and overwrites them on disk.
    std::optional<HistoryFailure> DeleteOlderThan(int days, const QDateTime& now);

    // What the file's pages in use hold, in bytes; free pages are left out, as new lines
    // reuse them.
    std::optional<HistoryFailure> UsedBytes(qint64* bytes);
    // When more than maxBytes are in use, deletes the oldest lines, so that some room is left
    // below it for the lines to come.
    std::optional<HistoryFailure> TrimTo(qint64 maxBytes);

    const QString& Path() const { return path_; }

  private:
    HistoryStore(QString path, std::unique_ptr<SqliteDatabase> database,
                 std::chrono::milliseconds busyTimeout);

    // SQLite's busy handler: waits while another program holds the file, up to the busy
    // timeout, and not past waitUntil_.
    static int WaitWhileHeld(void* store, int attempt);

    // Which lines a part of a search reads: all of them one by one, or those in the index
    // through it, or those not yet in it one by one.
    enum class Part { Everything, Indexed, NotIndexed };

    // Reads the file's version, turns WAL on and brings the layout up to date.
    std::optional<HistoryFailure> Prepare();
    // Creates the layout or brings the file's up to date, in one transaction.
    int Migrate(qint64 version);
    // Begins a write transaction, waiting for another program's until the deadline. held:
    // the file is still held, for less than the busy timeout, which is no failure yet.
    int BeginWrite(Deadline deadline, bool* held);
    // Adds the part's lines that match, in the query's order, to found, up to the limit;
    // upto is the last line in the index.
    int SearchPart(const HistoryQuery& query, const QString& folded, Part part, qint64 upto,
                   std::vector<HistoryLine>* found);
    // In a transaction: the number the name or address stands for in its table, added when
    // new. The numbers are remembered for the transaction only, as another program may
    // delete unused ones between transactions.
    int SpeakerId(const ShownLine& line, qint64* id);
    int AddressId(const QByteArray& address, qint64* id);
    // The number of the row holding values in a table of names: remembered under key, found
    // by find, or added by add, each statement taking the values in order.
    int FindOrAdd(std::initializer_list<const QByteArray*> values, SqliteStatement& find,
                  SqliteStatement& add, const QByteArray& key, QHash<QByteArray, qint64>& known,
                  qint64* id);
    // Deletes the lines SQL selects, with its one value bound, overwriting them on disk,
    // and the names no line uses any more.
    std::optional<HistoryFailure> DeleteWhere(const char* sql, qint64 value);
    // Turns a failed SQLite call into the failure that ends the store's use: rolls back,
    // and moves a damaged file aside.
    std::optional<HistoryFailure> Check(int code);
    // Removed lines are overwritten in the file; this takes their old copies out of the WAL.
    void EmptyLog();

    QString path_;
    std::unique_ptr<SqliteDatabase> database_;
    // Prepared once, kept open.
    struct Statements {
        SqliteStatement insertLine;
        SqliteStatement findSpeaker;
        SqliteStatement addSpeaker;
        SqliteStatement findAddress;
        SqliteStatement addAddress;
        SqliteStatement nextToIndex;
        SqliteStatement indexLines;
        SqliteStatement setIndexed;
    };
    Statements prepared_;
    QHash<QByteArray, qint64> speakerIds_;  // for the transaction under way
    QByteArray speakerKey_;
    QHash<QByteArray, qint64> addressIds_;
    std::optional<HistoryFailure> failure_;

    const std::chrono::milliseconds busyTimeout_;
    // Since when appending has found the file held, over the calls that gave up at their
    // deadline.
    std::optional<std::chrono::steady_clock::time_point> heldSince_;
    // The busy handler gives up at the busy timeout after the wait began, or here.
    Deadline waitUntil_ = Deadline::max();
    std::chrono::steady_clock::time_point waitStart_;
};

}  // namespace lanchat
