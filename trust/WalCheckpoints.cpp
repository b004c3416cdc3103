/*
 * Opens a connection of its own to the file and, on each tick of a kIntervalMs timer, posts a
 * passive checkpoint to its worker thread.
 */
#include "trust/WalCheckpoints.h"

#include <sqlite3.h>

namespace lanchat::trust {

std::unique_ptr<WalCheckpoints> WalCheckpoints::Start(const QString& path) {
    std::unique_ptr<SqliteDatabase> database;
    if (SqliteDatabase::Open(path, &database) != SQLITE_OK) {
        return nullptr;
    }
    return std::unique_ptr<WalCheckpoints>(new WalCheckpoints(std::move(database)));
}

WalCheckpoints::WalCheckpoints(std::shared_ptr<SqliteDatabase> database)
    : database_(std::move(database)), thread_(QStringLiteral("trust checkpoints")) {
    timer_.setInterval(kIntervalMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Checkpoint(); });
    timer_.start();
}

WalCheckpoints::~WalCheckpoints() {
    // The timer stops first, so no checkpoint is posted to a stopped thread.
    timer_.stop();
    thread_.Stop();
}

void WalCheckpoints::Checkpoint() {
    // PASSIVE: whatever no reader or writer of another connection holds, without waiting.
    thread_.Post([database = database_] { database->Execute("PRAGMA wal_checkpoint(PASSIVE)"); });
}

}  // namespace lanchat::trust
