/*
 * Opens trust.sqlite3 as one connection, checking the folder and file are the user's, then turns
 * on the write-ahead log, upgrades the layout and prepares the caller's statements. At the first
 * step that fails it hands back nothing and a TrustFailure. Every transaction runs through
 * Transact, and FailureFor turns any SQLite result code into the reason the user is shown.
 */
#include "trust/TrustFile.h"

#include <fcntl.h>
#include <sqlite3.h>

#include <QFileInfo>
#include <thread>

#include "trust/PrivateFolder.h"

namespace lanchat::trust {

namespace {

// Version 1, the pins. named_at: when the key last took the nickname and machine it has,
// which decides among pins that share them.
constexpr char kPins[] = R"sql(
CREATE TABLE pins(
  key BLOB PRIMARY KEY NOT NULL,
  nickname BLOB NOT NULL,
  machine_id BLOB NOT NULL,
  address TEXT NOT NULL,
  named_at INTEGER NOT NULL,
  first_seen INTEGER NOT NULL,
  checked INTEGER NOT NULL,
  changed_key BLOB,
  changed_at INTEGER
);
CREATE INDEX pins_by_name ON pins(nickname, machine_id, named_at);
CREATE INDEX pins_by_changed_key ON pins(changed_key) WHERE changed_key IS NOT NULL;
PRAGMA user_version = 1;
)sql";

// Version 2, the delivery streams and the handshake counter. Epochs, sequences and counters
// are unsigned 64-bit values kept as SQLite's signed integers of the same bits. saves counts
// the saves of a stream, so that a program notices that another saved it since.
constexpr char kSealedLines[] = R"sql(
CREATE TABLE sender_streams(
  key BLOB PRIMARY KEY NOT NULL,
  epoch INTEGER NOT NULL,
  next_sequence INTEGER NOT NULL,
  saves INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE sender_lines(
  key BLOB NOT NULL,
  sequence INTEGER NOT NULL,
  line BLOB NOT NULL,
  submitted_at INTEGER NOT NULL,
  PRIMARY KEY(key, sequence)
) WITHOUT ROWID;
CREATE TABLE receiver_streams(
  key BLOB PRIMARY KEY NOT NULL,
  saves INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE receiver_epochs(
  key BLOB NOT NULL,
  position INTEGER NOT NULL,
  epoch INTEGER NOT NULL,
  delivered INTEGER NOT NULL,
  PRIMARY KEY(key, position)
) WITHOUT ROWID;
CREATE TABLE handshake_counter(
  only INTEGER PRIMARY KEY CHECK (only = 1),
  last INTEGER NOT NULL
);
PRAGMA user_version = 2;
)sql";

// What takes a file of each version to the next; a new file goes through them all.
constexpr const char* kUpgrades[TrustFile::kLayoutVersion] = {kPins, kSealedLines};

}  // namespace

TrustFile::TrustFile(QString path, std::unique_ptr<SqliteDatabase> database,
                     std::chrono::milliseconds busyTimeout)
    : path_(std::move(path)), database_(std::move(database)), busyTimeout_(busyTimeout) {
    // From here on, a call that finds the file locked by another connection waits in WaitWhileHeld
    // instead of failing at once.
    database_->SetBusyHandler(&TrustFile::WaitWhileHeld, this);
}

int TrustFile::WaitWhileHeld(void* file, int attempt) {
    constexpr std::chrono::milliseconds kPause{5};
    std::this_thread::sleep_for(kPause);
    // Answers 1 to have SQLite try again and 0 to give up with SQLITE_BUSY; with the 2000 ms
    // default and 5 ms pauses, attempts 0 to 399 retry and attempt 400 gives up, about two seconds
    // in all.
    return attempt < static_cast<TrustFile*>(file)->busyTimeout_ / kPause ? 1 : 0;
}

std::unique_ptr<TrustFile> TrustFile::Open(const QString& path, Statements statements,
                                           TrustFailure* failure,
                                           std::chrono::milliseconds busyTimeout) {
    const QFileInfo file(path);
    const std::optional<PrivateFolder> folder = PrivateFolder::Open(file.absolutePath(), failure);
    if (!folder) {
        return nullptr;
    }
    // The file is made here, through the checked folder, so SQLite opens a file that already
    // passed the ownership and mode checks rather than making one itself.
    UniqueFd made;
    if (folder->OpenOwnFile(file.fileName(), O_RDWR | O_CREAT, &made, failure) !=
        PrivateFolder::Found::File) {
        return nullptr;
    }
    std::unique_ptr<SqliteDatabase> database;
    int code = SqliteDatabase::Open(path, &database);
    // A connection that opened read-only becomes SQLITE_READONLY, so that it is reported as
    // PinsNotWritable.
    if (code == SQLITE_OK && database->IsReadOnly()) {
        code = SQLITE_READONLY;
    }
    // Made even when opening failed, as FailureFor needs path_; it is dropped on return.
    std::unique_ptr<TrustFile> opened(new TrustFile(path, std::move(database), busyTimeout));
    if (code != SQLITE_OK) {
        *failure = opened->FailureFor(code);
        return nullptr;
    }
    std::optional<TrustFailure> refused = opened->BringLayoutUpToDate();
    if (!refused) {
        // Statements are prepared after the upgrade, since they name tables a file of an older
        // version does not have yet.
        refused = opened->Prepare(statements);
    }
    if (refused) {
        *failure = *refused;
        return nullptr;
    }
    return opened;
}

std::optional<TrustFailure> TrustFile::Prepare(Statements statements) {
    for (const auto& [sql, statement] : statements) {
        const int code = database_->Prepare(sql, statement);
        if (code != SQLITE_OK) {
            return FailureFor(code);
        }
    }
    return std::nullopt;
}

std::optional<TrustFailure> TrustFile::BringLayoutUpToDate() {
    int code = database_->TurnWalOn(busyTimeout_);
    // Checkpoints wait for the disk; WalCheckpoints runs them on a thread of their own.
    if (code == SQLITE_OK) {
        code = database_->Execute("PRAGMA wal_autocheckpoint=0");
    }
    if (code != SQLITE_OK) {
        return FailureFor(code);
    }
    qint64 version = 0;
    // In one transaction, so that two programs opening an older file at once upgrade it once.
    std::optional<TrustFailure> failure = InTransaction([&] {
        int upgraded = database_->QueryInt("PRAGMA user_version", &version);
        // Applies each upgrade from the file's version up: a new file (0) runs both scripts, a
        // version 1 file runs only the second, and a version 2 file runs none.
        for (qint64 from = version; upgraded == SQLITE_OK && from >= 0 && from < kLayoutVersion;
             ++from) {
            upgraded = database_->Execute(kUpgrades[from]);
        }
        return upgraded;
    });
    if (failure) {
        return failure;
    }
    // A file of a newer layout, or one with a negative version, ran no upgrade and is reported as
    // newer, so it is left as it was.
    if (version > kLayoutVersion || version < 0) {
        return TrustFailure{TrustFailureReason::PinsNewerVersion, path_, 0};
    }
    return std::nullopt;
}

std::optional<TrustFailure> TrustFile::InTransaction(const std::function<int()>& work) {
    return Transact("BEGIN IMMEDIATE", work);
}

std::optional<TrustFailure> TrustFile::InReadTransaction(const std::function<int()>& work) {
    return Transact("BEGIN", work);
}

std::optional<TrustFailure> TrustFile::Transact(const char* begin,
                                                const std::function<int()>& work) {
    int code = database_->Execute(begin);
    if (code == SQLITE_OK) {
        code = work();
        // A failed COMMIT counts as a failure of the work and is rolled back too.
        code = code == SQLITE_OK ? database_->Execute("COMMIT") : code;
        if (code != SQLITE_OK) {
            // ROLLBACK's own result is not kept; the failure reported is that of the work or the
            // COMMIT.
            database_->Execute("ROLLBACK");
        }
    }
    return code == SQLITE_OK ? std::nullopt : std::optional(FailureFor(code));
}

TrustFailure TrustFile::FailureFor(int code) const {
    // Masking keeps the primary result code of an extended one, such as SQLITE_BUSY_SNAPSHOT (517)
    // becoming SQLITE_BUSY (5), while error keeps the full code.
    switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return {TrustFailureReason::PinsLocked, path_, code};
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_FULL:
            return {TrustFailureReason::PinsNotWritable, path_, code};
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return {TrustFailureReason::PinsDamaged, path_, code};
        default:
            return {TrustFailureReason::PinsUnusable, path_, code};
    }
}

}  // namespace lanchat::trust
