#pragma once

// The history on disk: one SQLite file, in WAL mode so that a search never waits for a
// writer and two programs of one user can write at once. Lines are added in batches, one
// transaction each; text of three characters or more is found through a trigram index,
// shorter text by a scan. Not for use from two threads at once: each thread opens its own.

#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "history/HistoryLine.h"
#include "history/HistoryQuery.h"
#include "history/SqliteDatabase.h"

namespace lanchat {

// Why the history cannot be used. After a failure the store does nothing more.
struct HistoryFailure {
    enum class Kind {
        Locked,    // another program held it for longer than the busy timeout
        ReadOnly,  // the file or its folder may not be written
        DiskFull,
        Damaged,       // not a database, or a damaged one: moved aside, never deleted
        NewerVersion,  // made by a newer lanchat: left untouched
        Unusable,      // anything else, such as a folder that cannot be made
    };

    Kind kind = Kind::Unusable;
    QString reason;  // one line for the status panel, naming the file
};

class HistoryStore {
  public:
    static constexpr int kSchemaVersion = 2;
    using Deadline = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::milliseconds kBusyTimeout{5000};

    // Opens the file, or creates it (mode 0600) and its folder (mode 0700), and brings an
    // older schema up to date. A damaged file is renamed aside with the time in its name;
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

    // One page of the lines that match, in the query's order; found is replaced.
    std::optional<HistoryFailure> Search(const HistoryQuery& query,
                                         std::vector<HistoryLine>* found);

    // Deletes every line.
    std::optional<HistoryFailure> DeleteAll();
    // Deletes the lines kept more than days days before now.
    std::optional<HistoryFailure> DeleteOlderThan(int days, const QDateTime& now);

    const QString& Path() const { return path_; }

  private:
    HistoryStore(QString path, std::unique_ptr<SqliteDatabase> database,
                 std::chrono::milliseconds busyTimeout);

    // SQLite's busy handler: waits while another program holds the file, up to the busy
    // timeout, and not past waitUntil_.
    static int WaitWhileHeld(void* store, int attempt);

    // Reads the file's version, turns WAL on and migrates.
    std::optional<HistoryFailure> Prepare();
    // Creates the schema or brings the file's version up to date, and prepares the
    // statements kept open.
    std::optional<HistoryFailure> Migrate(qint64 version);
    // Turns a failed SQLite call into the failure that ends the store's use: rolls back,
    // and moves a damaged file aside.
    std::optional<HistoryFailure> Check(int code);
    // Removed lines are overwritten in the file; this takes their old copies out of the WAL.
    void EmptyLog();

    QString path_;
    std::unique_ptr<SqliteDatabase> database_;
    const std::chrono::milliseconds busyTimeout_;
    // Since when appending has found the file held, over the calls that gave up at their
    // deadline.
    std::optional<std::chrono::steady_clock::time_point> heldSince_;
    // The busy handler gives up at the busy timeout after the wait began, or here.
    Deadline waitUntil_ = Deadline::max();
    std::chrono::steady_clock::time_point waitStart_;
    SqliteStatement insertLine_;
    SqliteStatement insertText_;
    std::optional<HistoryFailure> failure_;
};

}  // namespace lanchat
