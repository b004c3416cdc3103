/*
 * Keeps other programs' keys pinned in an SQLite table, through statements that TrustFile prepares
 * once when the book opens. Meet runs a lookup chain inside one write transaction: first the key
 * as a pinned key, then as a recorded new key not yet decided on, then the sighting's nickname and
 * machine. Only when all three find nothing does it insert a pin. The other calls read one pin, or
 * update one pin's row by its key. Each statement is bound afresh before a step and reset after
 * it, so the same statement serves call after call.
 */
#include "trust/PinBook.h"

#include <sqlite3.h>

#include <algorithm>

namespace lanchat::trust {

namespace {

#define LANCHAT_PIN_COLUMNS \
    "SELECT key, nickname, machine_id, address, first_seen, checked, changed_key, changed_at "
constexpr char kByKey[] = LANCHAT_PIN_COLUMNS "FROM pins WHERE key = ?1";
// When several rows share a changed key, or a nickname and machine, the row named last wins, since
// named_at orders them newest first.
constexpr char kByChangedKey[] =
    LANCHAT_PIN_COLUMNS "FROM pins WHERE changed_key = ?1 ORDER BY named_at DESC LIMIT 1";
constexpr char kByName[] = LANCHAT_PIN_COLUMNS
    "FROM pins WHERE nickname = ?1 AND machine_id = ?2 ORDER BY named_at DESC LIMIT 1";
#undef LANCHAT_PIN_COLUMNS
// ?5 fills both named_at and first_seen, so a new pin's name time is its first sighting; checked
// starts false.
constexpr char kInsert[] =
    "INSERT INTO pins(key, nickname, machine_id, address, named_at, first_seen, checked) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?5, 0)";
// The right-hand sides see the row as it was.
constexpr char kUpdateSighting[] =
    "UPDATE pins SET named_at = CASE WHEN nickname = ?2 AND machine_id = ?3 THEN named_at "
    "ELSE ?5 END, nickname = ?2, machine_id = ?3, address = ?4 WHERE key = ?1";
constexpr char kRecordChange[] = "UPDATE pins SET changed_key = ?2, changed_at = ?3 WHERE key = ?1";
constexpr char kSetChecked[] = "UPDATE pins SET checked = ?2 WHERE key = ?1";
// The IS NOT NULL guard keeps an accept without a recorded change from writing NULL into key;
// first_seen becomes the time the change was recorded.
constexpr char kAcceptNewKey[] =
    "UPDATE pins SET key = changed_key, first_seen = changed_at, checked = 0, "
    "changed_key = NULL, changed_at = NULL WHERE key = ?1 AND changed_key IS NOT NULL";
constexpr char kKeepOldKey[] =
    "UPDATE pins SET changed_key = NULL, changed_at = NULL WHERE key = ?1";

QByteArray Bytes(const Key& key) {
    return QByteArray(reinterpret_cast<const char*>(key.data()),
                      static_cast<qsizetype>(key.size()));
}

// A blob of any other length, empty included, gives no key.
std::optional<Key> KeyFrom(const QByteArray& bytes) {
    Key key;
    if (bytes.size() != static_cast<qsizetype>(key.size())) {
        return std::nullopt;
    }
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

QDateTime Time(qint64 milliseconds) {
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
}

// Runs an insert or update that takes the key, the sighting and the time as ?1 to ?5.
int RunSighted(SqliteStatement& statement, const QByteArray& key, const Sighting& seen,
               qint64 time) {
    // The insert uses ?5 twice; the sighting update uses it only when the nickname or the machine
    // differ.
    statement.BindBlob(1, key);
    statement.BindBlob(2, seen.nickname);
    statement.BindBlob(3, seen.machineId);
    statement.BindText(4, seen.address);
    statement.BindInt(5, time);
    return statement.Run();
}

}  // namespace

std::unique_ptr<PinBook> PinBook::Open(const QString& path, TrustFailure* failure) {
    std::unique_ptr<PinBook> book(new PinBook());
    Statements& statements = book->statements_;
    book->file_ = TrustFile::Open(path,
                                  {{kByKey, &statements.byKey},
                                   {kByChangedKey, &statements.byChangedKey},
                                   {kByName, &statements.byName},
                                   {kInsert, &statements.insert},
                                   {kUpdateSighting, &statements.updateSighting},
                                   {kRecordChange, &statements.recordChange},
                                   {kSetChecked, &statements.setChecked},
                                   {kAcceptNewKey, &statements.acceptNewKey},
                                   {kKeepOldKey, &statements.keepOldKey}},
                                  failure);
    // The book is handed out only when its file opened; failure is passed on to TrustFile::Open to
    // say why.
    return book->file_ ? std::move(book) : nullptr;
}

int PinBook::FindOne(SqliteStatement& query, std::optional<Pin>* found) {
    int code = query.Step();
    // found is cleared after every step, so DONE and errors leave the caller with no pin.
    found->reset();
    if (code == SQLITE_ROW) {
        const std::optional<Key> key = KeyFrom(query.Blob(0));
        // A stored key of the wrong length counts as a corrupt database, not as a missing pin.
        if (!key) {
            query.Reset();
            return SQLITE_CORRUPT;
        }
        Pin& pin = found->emplace();
        pin.key = *key;
        pin.last = {query.Blob(1), query.Blob(2), query.Text(3)};
        pin.firstSeen = Time(query.Int(4));
        pin.checked = query.Int(5) != 0;
        pin.changedTo = KeyFrom(query.Blob(6));
        // changedAt is read only alongside a valid changedTo; otherwise it stays an invalid
        // QDateTime.
        pin.changedAt = pin.changedTo ? Time(query.Int(7)) : QDateTime();
    }
    query.Reset();
    return code;
}

int PinBook::FindNamed(const QByteArray& nickname, const QByteArray& machineId,
                       std::optional<Pin>* found) {
    statements_.byName.BindBlob(1, nickname);
    statements_.byName.BindBlob(2, machineId);
    return FindOne(statements_.byName, found);
}

std::optional<TrustFailure> PinBook::FindByKey(const Key& key, std::optional<Pin>* found) {
    statements_.byKey.BindBlob(1, Bytes(key));
    const int code = FindOne(statements_.byKey, found);
    // ROW and DONE both count as success; found tells them apart.
    return code == SQLITE_ROW || code == SQLITE_DONE ? std::nullopt
                                                     : std::optional(file_->FailureFor(code));
}

std::optional<TrustFailure> PinBook::FindByName(const QByteArray& nickname,
                                                const QByteArray& machineId,
                                                std::optional<Pin>* found) {
    const int code = FindNamed(nickname, machineId, found);
    return code == SQLITE_ROW || code == SQLITE_DONE ? std::nullopt
                                                     : std::optional(file_->FailureFor(code));
}

std::optional<TrustFailure> PinBook::Meet(const Key& key, const Sighting& seen,
                                          const QDateTime& now, Meeting* meeting, Pin* pin) {
    // In one write transaction, so that two programs of the user meeting a new key at once
    // pin it once.
    return file_->InTransaction([&] { return MeetInside(key, seen, now, meeting, pin); });
}

int PinBook::MeetInside(const Key& key, const Sighting& seen, const QDateTime& now,
                        Meeting* meeting, Pin* pin) {
    const QByteArray keyBytes = Bytes(key);
    const qint64 time = now.toMSecsSinceEpoch();
    std::optional<Pin> found;
    statements_.byKey.BindBlob(1, keyBytes);
    int code = FindOne(statements_.byKey, &found);
    if (code == SQLITE_ROW) {
        *meeting = Meeting::Known;
        *pin = *found;
        // A repeated hello with the same nickname, machine and address writes nothing.
        if (found->last == seen) {
            return SQLITE_OK;
        }
        pin->last = seen;
        return RunSighted(statements_.updateSighting, keyBytes, seen, time);
    }
    // Each later lookup runs only when the earlier one found nothing; an error code passes through
    // the ROW checks and is returned below.
    if (code == SQLITE_DONE) {
        statements_.byChangedKey.BindBlob(1, keyBytes);
        code = FindOne(statements_.byChangedKey, &found);
    }
    // The key is a change already recorded on some pin, so nothing is written until the user
    // decides.
    if (code == SQLITE_ROW) {
        *meeting = Meeting::ChangeAwaiting;
        *pin = *found;
        return SQLITE_OK;
    }
    if (code == SQLITE_DONE) {
        code = FindNamed(seen.nickname, seen.machineId, &found);
    }
    // Same nickname and machine as a pin but an unknown key: the pin keeps its old key and records
    // this one. The next hello with this key then matches byChangedKey and gives ChangeAwaiting.
    if (code == SQLITE_ROW) {
        *meeting = Meeting::KeyChanged;
        *pin = *found;
        pin->changedTo = key;
        pin->changedAt = Time(time);
        SqliteStatement& record = statements_.recordChange;
        // The row is found by its old key, which stays the pin's key until AcceptNewKey.
        record.BindBlob(1, Bytes(found->key));
        record.BindBlob(2, keyBytes);
        record.BindInt(3, time);
        return record.Run();
    }
    if (code != SQLITE_DONE) {
        return code;
    }
    *meeting = Meeting::FirstSeen;
    *pin = Pin();
    pin->key = key;
    pin->last = seen;
    pin->firstSeen = Time(time);
    return RunSighted(statements_.insert, keyBytes, seen, time);
}

std::optional<TrustFailure> PinBook::Change(SqliteStatement& statement, const Key& key) {
    statement.BindBlob(1, Bytes(key));
    const int code = statement.Run();
    return code == SQLITE_OK ? std::nullopt : std::optional(file_->FailureFor(code));
}

std::optional<TrustFailure> PinBook::SetChecked(const Key& key, bool checked) {
    // ?2 is bound here, before Change binds ?1 and runs the statement.
    statements_.setChecked.BindInt(2, checked ? 1 : 0);
    return Change(statements_.setChecked, key);
}

std::optional<TrustFailure> PinBook::AcceptNewKey(const Key& oldKey) {
    return Change(statements_.acceptNewKey, oldKey);
}

std::optional<TrustFailure> PinBook::KeepOldKey(const Key& oldKey) {
    return Change(statements_.keepOldKey, oldKey);
}

}  // namespace lanchat::trust
