/*
 * Hands out handshake counters from a single row of handshake_counter, which is read and rewritten
 * inside one transaction of the trust file.
 */
#include "trust/HandshakeCounter.h"

#include <sqlite3.h>

#include <algorithm>

namespace lanchat::trust {

namespace {

constexpr char kLast[] = "SELECT last FROM handshake_counter";
constexpr char kSave[] =
    "INSERT INTO handshake_counter(only, last) VALUES (1, ?1) "
    "ON CONFLICT(only) DO UPDATE SET last = excluded.last";

}  // namespace

std::unique_ptr<HandshakeCounter> HandshakeCounter::Open(const QString& path, TrustFailure* failure,
                                                         std::chrono::milliseconds busyTimeout) {
    std::unique_ptr<HandshakeCounter> counter(new HandshakeCounter());
    counter->file_ = TrustFile::Open(path, {{kSave, &counter->save_}}, failure, busyTimeout);
    // No counter is returned unless the file opened with its save statement prepared.
    return counter->file_ ? std::move(counter) : nullptr;
}

std::optional<TrustFailure> HandshakeCounter::Next(qint64 nowUs, quint64* counter) {
    quint64 next = 0;
    // Read and written in one transaction, so that two programs never take the same value.
    std::optional<TrustFailure> failure = file_->InTransaction([&] {
        qint64 last = 0;
        // An error reading the row ends the transaction with that code before anything is saved.
        const int code = file_->Database().QueryInt(kLast, &last);
        if (code != SQLITE_OK) {
            return code;
        }
        // Unsigned values keep their bits in SQLite's signed integers.
        next = std::max(static_cast<quint64>(last) + 1, static_cast<quint64>(std::max(nowUs, 0LL)));
        save_.BindInt(1, static_cast<qint64>(next));
        return save_.Run();
    });
    // counter is left untouched when the transaction failed.
    if (!failure) {
        *counter = next;
    }
    return failure;
}

}  // namespace lanchat::trust
