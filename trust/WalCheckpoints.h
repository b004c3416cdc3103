#pragma once

// Writes trust.sqlite3's write-ahead log back into the file every second, on a thread of its own
// with a connection of its own: a checkpoint waits for the disk (fsync), which on a busy disk
// takes long enough to hold up the window, so the connections of TrustFile leave them to this.
// A checkpoint never waits for the others: what a writer holds is written back a second later.

#include <QString>
#include <QTimer>
#include <memory>

#include "common/WorkerThread.h"
#include "sqlite/SqliteDatabase.h"

namespace lanchat::trust {

class WalCheckpoints {
  public:
    static constexpr int kIntervalMs = 1000;

    // Nothing when the file cannot be opened; the log then grows until the programs close it.
    static std::unique_ptr<WalCheckpoints> Start(const QString& path);
    // Stops the thread once a checkpoint under way is through; the last connection to close
    // the file writes back the rest.
    ~WalCheckpoints();
    WalCheckpoints(const WalCheckpoints&) = delete;
    WalCheckpoints& operator=(const WalCheckpoints&) = delete;

  private:
    explicit WalCheckpoints(std::shared_ptr<SqliteDatabase> database);

    void Checkpoint();

    // Used on the thread alone, after it is opened.
    std::shared_ptr<SqliteDatabase> database_;
    WorkerThread thread_;
    QTimer timer_;
};

}  // namespace lanchat::trust
