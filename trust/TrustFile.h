#pragma once

// trust.sqlite3, the user's one SQLite file of what sealed lines need across restarts: the pins
// of others' keys and the delivery streams' state. Each user of the file opens a connection of
// its own through here, which makes the file, checks it is the user's alone and brings its
// layout up to date. Every write is a transaction, so two programs of the user may share it.

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

#include "sqlite/SqliteDatabase.h"
#include "trust/TrustFailure.h"

namespace lanchat::trust {

class TrustFile {
  public:
    // How long a call waits while another program of the user writes the file.
    static constexpr std::chrono::milliseconds kBusyTimeout{2000};
    static constexpr qint64 kLayoutVersion = 2;

    // SQL and the statement of its user to prepare it into.
    using Statements = std::initializer_list<std::pair<const char*, SqliteStatement*>>;

    // Makes the file (0600) in a folder of the user's alone when missing, and prepares the
    // statements, which must go before the file does. A damaged file, or one of a newer
    // lanchat, is left untouched.
    static std::unique_ptr<TrustFile> Open(const QString& path, Statements statements,
                                           TrustFailure* failure,
                                           std::chrono::milliseconds busyTimeout = kBusyTimeout);

    SqliteDatabase& Database() { return *database_; }
    // Runs work, which answers an SQLite result code, in a write transaction, which another
    // program's waits for; nothing of it stays unless all of it went through.
    std::optional<TrustFailure> InTransaction(const std::function<int()>& work);
    // Runs work, which only reads, in a read transaction: one snapshot of the file, for which
    // neither this program nor another waits.
    std::optional<TrustFailure> InReadTransaction(const std::function<int()>& work);
    TrustFailure FailureFor(int code) const;

  private:
    TrustFile(QString path, std::unique_ptr<SqliteDatabase> database,
              std::chrono::milliseconds busyTimeout);

    static int WaitWhileHeld(void* file, int attempt);
    std::optional<TrustFailure> Transact(const char* begin, const std::function<int()>& work);
    std::optional<TrustFailure> BringLayoutUpToDate();
    std::optional<TrustFailure> Prepare(Statements statements);

    QString path_;
    std::unique_ptr<SqliteDatabase> database_;
    std::chrono::milliseconds busyTimeout_;
};

}  // namespace lanchat::trust
