#pragma once

// The counter every handshake this user's programs begin carries (docs/sealed-datagrams.md),
// kept in trust.sqlite3 so that it only ever grows, across restarts and across the user's
// programs, which share the identity key and so must share its counter.
//
// Each value is at least the time in microseconds since 1970 as well as above the last one
// saved: the key lives in a file of its own, so should trust.sqlite3 be lost or put back from
// an old copy, the clock still keeps the counter above what peers took from it. Should the
// clock go back, the saved value keeps it growing.

#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include "sqlite/SqliteDatabase.h"
#include "trust/TrustFailure.h"
#include "trust/TrustFile.h"

namespace lanchat::trust {

class HandshakeCounter {
  public:
    // TrustFile::Open says what happens to the file.
    static std::unique_ptr<HandshakeCounter> Open(
        const QString& path, TrustFailure* failure,
        std::chrono::milliseconds busyTimeout = TrustFile::kBusyTimeout);

    // The next counter, saved before it is set; nothing is set when it could not be saved.
    std::optional<TrustFailure> Next(qint64 nowUs, quint64* counter);

  private:
    HandshakeCounter() = default;

    std::unique_ptr<TrustFile> file_;
    SqliteStatement save_;
};

}  // namespace lanchat::trust
