/*
 * Owns one SQLite connection to the history file and every read and write of it. Open makes the
 * file, and Prepare readies the connection. Writes go through BeginWrite, which waits for another
 * program's lock only within a bound. AppendUntil stores lines in one transaction until a
 * deadline, and IndexUntil later adds them to the full-text index and moves indexed.upto on.
 * Search reads the index for the lines up to upto and scans the newer ones. Every result code
 * passes through Check, which rolls back and latches failure_, after which each guarded method
 * returns that failure without touching the file.
 */
#include "history/HistoryStore.h"

#include <sqlite3.h>

#include <array>
#include <cmath>
#include <thread>

#include "chat/Cp936Text.h"
#include "history/HistorySchema.h"
#include "history/TextSearch.h"

namespace lanchat {

namespace {

// Bits of the panes column.
constexpr qint64 kPublicPane = 1;
constexpr qint64 kForMePane = 2;
constexpr qint64 kPrivate = 4;
constexpr qint64 kSealed = 8;
constexpr qint64 kSuspect = 16;

// The hours table is keyed by kept_ms divided by this, as the lines_hour trigger does: kept_ms
// 7,300,000 falls in hour 2.
constexpr qint64 kMsPerHour = 3'600'000;

// Ten parameters, bound by position in AppendUntil. The id is left out, so SQLite gives each line
// the next rowid.
constexpr const char* kInsertLine =
    "INSERT INTO lines(kept_ms, utc_offset, panes, speaker, target, face, text, local, "
    "not_kept, not_kept_from) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// kFindSpeaker and kAddSpeaker take the same three values in the same order, since FindOrAdd binds
// one list to both.
constexpr const char* kFindSpeaker =
    "SELECT id FROM speakers WHERE address = ? AND nickname = ? AND machine_id = ?";
constexpr const char* kAddSpeaker =
    "INSERT INTO speakers(address, nickname, machine_id) VALUES(?, ?, ?)";
constexpr const char* kFindAddress = "SELECT id FROM addresses WHERE address = ?";
constexpr const char* kAddAddress = "INSERT INTO addresses(address) VALUES(?)";
// Lines go to the index so many at a time, between looks at the clock.
constexpr const char* kNextToIndex =
    "SELECT max(id) FROM (SELECT id FROM lines WHERE id > ? ORDER BY id LIMIT 256)";
// Adds the half-open id range (upto, last]. The index reads the text from lines, as its content
// table.
constexpr const char* kIndexLines =
    "INSERT INTO lines_text(rowid, text) SELECT id, text FROM lines WHERE id > ? AND id <= ?";
constexpr const char* kSetIndexed = "UPDATE indexed SET upto = ?";

// The column order here is the one SearchPart reads by number: 0 id, 3 panes, 4 to 7 the names and
// target, 9 text, 10 local address, 11 and 12 the not-kept counts.
constexpr const char* kColumns =
    "SELECT l.id, l.kept_ms, l.utc_offset, l.panes, s.address, s.nickname, s.machine_id, "
    "t.address, l.face, l.text, a.address, l.not_kept, l.not_kept_from ";
// "WHERE 1" lets every filter SearchPart adds begin with " AND".
constexpr const char* kNames =
    " JOIN speakers s ON s.id = l.speaker JOIN addresses t ON t.id = l.target "
    "JOIN addresses a ON a.id = l.local WHERE 1";

// Text of this many characters or more is found through the index.
constexpr qsizetype kIndexedLength = 2;

}  // namespace

// The busy handler is given this object, so each wait for a lock held by another connection runs
// WaitWhileHeld against its waitStart_, waitUntil_ and busyTimeout_.
HistoryStore::HistoryStore(QString path, std::unique_ptr<SqliteDatabase> database,
                           std::chrono::milliseconds busyTimeout)
    : path_(std::move(path)), database_(std::move(database)), busyTimeout_(busyTimeout) {
    database_->SetBusyHandler(&HistoryStore::WaitWhileHeld, this);
}

HistoryStore::~HistoryStore() = default;

// Returning 1 makes SQLite try the lock again, and 0 makes the statement fail busy. Attempt 0
// starts a wait. The wait gives up at the earlier of waitUntil_ (BeginWrite's deadline, otherwise
// the largest time) and busyTimeout_ after its start. Each pause is 5 ms, cut short near the end
// so as not to overrun: with 12 ms left, it sleeps 5, 5, then 2.
int HistoryStore::WaitWhileHeld(void* store, int attempt) {
    auto* self = static_cast<HistoryStore*>(store);
    const auto now = std::chrono::steady_clock::now();
    if (attempt == 0) {
        self->waitStart_ = now;
    }
    const auto giveUp = std::min(self->waitUntil_, self->waitStart_ + self->busyTimeout_);
    if (now >= giveUp) {
        return 0;
    }
    constexpr std::chrono::milliseconds kPause{5};
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kPause, giveUp - now));
    return 1;
}

// Static: on any failure it fills *failure and returns null, and on success it leaves *failure as
// it was.
std::unique_ptr<HistoryStore> HistoryStore::Open(const QString& path, HistoryFailure* failure,
                                                 std::chrono::milliseconds busyTimeout) {
    if (std::optional<HistoryFailure> made = MakeFileAndFolder(path)) {
        *failure = *made;
        return nullptr;
    }
    std::unique_ptr<SqliteDatabase> database;
    int code = SqliteDatabase::Open(path, &database);
    // A file that opens only for reading counts as a failure, since the store must write to it.
    if (code == SQLITE_OK && database->IsReadOnly()) {
        code = SQLITE_READONLY;
    }
    if (code != SQLITE_OK) {
        const QString message = database->ErrorMessage();
        database.reset();
        *failure = IsDamage(code) ? DamagedFailure(path) : FailureFor(code, path, message);
        return nullptr;
    }
    std::unique_ptr<HistoryStore> store(new HistoryStore(path, std::move(database), busyTimeout));
    if (std::optional<HistoryFailure> opened = store->Prepare()) {
        *failure = *opened;
        return nullptr;
    }
    return store;
}

// The order matters. The tokenizer and predicate come before anything touches lines_text. The
// version is read before WAL or migration, so a file from a newer program is left unchanged. The
// statements are prepared only after migration, when the tables are the current ones. A failed
// step skips the rest, and Check turns its code into failure_.
std::optional<HistoryFailure> HistoryStore::Prepare() {
    qint64 version = 0;
    int code = AddHistoryTextSearch(*database_);
    if (code == SQLITE_OK) {
        code = database_->QueryInt("PRAGMA user_version", &version);
    }
    if (code == SQLITE_OK && version > kHistorySchemaVersion) {
        failure_ = NewerVersionFailure(path_, version);
        return failure_;
    }
    if (code == SQLITE_OK) {
        code = database_->TurnWalOn(busyTimeout_);
    }
    if (code == SQLITE_OK && version < kHistorySchemaVersion) {
        code = Migrate(version);
    }
    for (const auto& [sql, statement] : {std::pair{kInsertLine, &prepared_.insertLine},
                                         std::pair{kFindSpeaker, &prepared_.findSpeaker},
                                         std::pair{kAddSpeaker, &prepared_.addSpeaker},
                                         std::pair{kFindAddress, &prepared_.findAddress},
                                         std::pair{kAddAddress, &prepared_.addAddress},
                                         std::pair{kNextToIndex, &prepared_.nextToIndex},
                                         std::pair{kIndexLines, &prepared_.indexLines},
                                         std::pair{kSetIndexed, &prepared_.setIndexed}}) {
        if (code == SQLITE_OK) {
            code = database_->Prepare(sql, statement);
        }
    }
    return Check(code);
}

// BEGIN IMMEDIATE takes the write lock before the version is read again, so that two programs
// opening an old file do not both migrate it. The new user_version commits with the layout or not
// at all. A failure returns without COMMIT, and Check rolls back.
int HistoryStore::Migrate(qint64 version) {
    int code = database_->Execute("BEGIN IMMEDIATE");
    if (code == SQLITE_OK) {
        // Another program may have brought the file up to date since it was read.
        code = database_->QueryInt("PRAGMA user_version", &version);
    }
    if (code == SQLITE_OK && version < kHistorySchemaVersion) {
        code = BringLayoutUpToDate(*database_, version);
        if (code == SQLITE_OK) {
            code = database_->Execute(
                ("PRAGMA user_version=" + QByteArray::number(kHistorySchemaVersion)).constData());
        }
    }
    return code == SQLITE_OK ? database_->Execute("COMMIT") : code;
}

// Once failure_ is set, the first branch returns it for any later code, so a store fails only
// once. OK and DONE are not failures. The ROLLBACK ends whatever transaction the failed step left
// open.
std::optional<HistoryFailure> HistoryStore::Check(int code) {
    if (failure_ || code == SQLITE_OK || code == SQLITE_DONE) {
        return failure_;
    }
    const QString message = database_->ErrorMessage();
    database_->Execute("ROLLBACK");
    if (IsDamage(code)) {
        // The statements are released before the connection they belong to. With database_ gone,
        // each method that checks failure_ first returns before using it.
        prepared_ = {};
        database_.reset();
        failure_ = DamagedFailure(path_);
    } else {
        failure_ = FailureFor(code, path_, message);
    }
    return failure_;
}

// Lengths keep the parts apart: sender "ab" with nickname "c" gives "2,1,abc…", and sender "a"
// with nickname "bc" gives "1,2,abc…". The machine id is last and needs no length.
int HistoryStore::SpeakerId(const ShownLine& line, qint64* id) {
    // The sizes keep apart names that would run together. The key's buffer is reused.
    speakerKey_.clear();
    speakerKey_.append(QByteArray::number(line.sender.size()))
        .append(',')
        .append(QByteArray::number(line.nickname.size()))
        .append(',')
        .append(line.sender)
        .append(line.nickname)
        .append(line.machineId);
    return FindOrAdd({&line.sender, &line.nickname, &line.machineId}, prepared_.findSpeaker,
                     prepared_.addSpeaker, speakerKey_, speakerIds_, id);
}

int HistoryStore::AddressId(const QByteArray& address, qint64* id) {
    return FindOrAdd({&address}, prepared_.findAddress, prepared_.addAddress, address, addressIds_,
                     id);
}

// The cache is tried first. Otherwise, when find yields no row (DONE), the values are inserted and
// the new rowid is taken. A found row or an insert both cache the id under key.
int HistoryStore::FindOrAdd(std::initializer_list<const QByteArray*> values, SqliteStatement& find,
                            SqliteStatement& add, const QByteArray& key,
                            QHash<QByteArray, qint64>& known, qint64* id) {
    if (const auto remembered = known.constFind(key); remembered != known.cend()) {
        *id = *remembered;
        return SQLITE_OK;
    }
    const auto bind = [&values](SqliteStatement& statement) {
        int index = 1;
        for (const QByteArray* value : values) {
            statement.BindBlob(index++, *value);
        }
    };
    bind(find);
    int code = find.Step();
    *id = find.Int(0);
    find.Reset();
    if (code == SQLITE_DONE) {
        bind(add);
        code = add.Step();
        add.Reset();
        *id = database_->LastInsertRowId();
    }
    if (code == SQLITE_ROW || code == SQLITE_DONE) {
        known.insert(key, *id);
        return SQLITE_OK;
    }
    return code;
}

// waitUntil_ bounds the busy handler by the deadline. It is tightened to busyTimeout_ after
// heldSince_ if another program has held the lock since an earlier call.
int HistoryStore::BeginWrite(Deadline deadline, bool* held) {
    const auto began = std::chrono::steady_clock::now();
    waitUntil_ = heldSince_ ? std::min(deadline, *heldSince_ + busyTimeout_) : deadline;
    const int code = database_->Execute("BEGIN IMMEDIATE");
    // Statements outside BeginWrite again wait the full busyTimeout_.
    waitUntil_ = Deadline::max();
    // The mask strips SQLite's extended codes down to the primary busy code.
    if ((code & 0xff) == SQLITE_BUSY) {
        // heldSince_ keeps the start of the first failed try across calls. While busyTimeout_ has
        // not passed since then, *held tells the caller to retry later without failing. With a 5 s
        // timeout and a lock held from t=0, calls at 0.1 s and 0.35 s say held, and the first call
        // after 5 s returns the busy code for Check to make a failure. *held is written only here,
        // so callers start it at false.
        heldSince_ = heldSince_.value_or(began);
        *held = std::chrono::steady_clock::now() < *heldSince_ + busyTimeout_;
        if (*held) {
            return code;
        }
    }
    heldSince_.reset();
    return code;
}

// In one write transaction it indexes up to 256 ids at a time and looks at the clock after each
// batch, so at least one batch is added even past the deadline. upto is saved however far it got.
// With upto 1000 and lines up to 1600, batches end at 1256, 1512 and 1600, and the next look finds
// none, which sets *complete.
std::optional<HistoryFailure> HistoryStore::IndexUntil(Deadline deadline, bool* complete) {
    *complete = false;
    if (failure_) {
        return failure_;
    }
    bool held = false;
    int code = BeginWrite(deadline, &held);
    if (held) {
        return std::nullopt;
    }
    qint64 upto = 0;
    if (code == SQLITE_OK) {
        code = database_->QueryInt("SELECT upto FROM indexed", &upto);
    }
    while (code == SQLITE_OK) {
        prepared_.nextToIndex.BindInt(1, upto);
        code = prepared_.nextToIndex.Step();
        // max() over no rows is NULL, and NULL reads as 0. Ids start at 1.
        const qint64 last = prepared_.nextToIndex.Int(0);  // 0 for NULL: none left
        prepared_.nextToIndex.Reset();
        if (code != SQLITE_ROW) {
            break;
        }
        code = SQLITE_OK;
        if (last == 0) {
            *complete = true;
            break;
        }
        prepared_.indexLines.BindInt(1, upto);
        prepared_.indexLines.BindInt(2, last);
        code = prepared_.indexLines.Step();
        prepared_.indexLines.Reset();
        code = code == SQLITE_DONE ? SQLITE_OK : code;
        upto = last;
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
    }
    if (code == SQLITE_OK) {
        prepared_.setIndexed.BindInt(1, upto);
        code = prepared_.setIndexed.Step();
        prepared_.setIndexed.Reset();
        code = code == SQLITE_DONE ? SQLITE_OK : code;
    }
    if (code == SQLITE_OK) {
        code = database_->Execute("COMMIT");
    }
    if (code != SQLITE_OK) {
        *complete = false;
    }
    return Check(code);
}

// No deadline, so the only early stop is a failure. The count written is not needed.
std::optional<HistoryFailure> HistoryStore::Append(std::span<const KeptLine> lines) {
    qsizetype written = 0;
    return AppendUntil(lines, Deadline::max(), &written);
}

// When another program holds the lock, it returns no failure with *written 0, and the caller tries
// again. The clock is first read at the 64th line, so a transaction holds at least 64 lines, or
// all of them when fewer. *written is set only after COMMIT, because a failure rolls every line
// back.
std::optional<HistoryFailure> HistoryStore::AppendUntil(std::span<const KeptLine> lines,
                                                        Deadline deadline, qsizetype* written) {
    *written = 0;
    if (failure_) {
        return failure_;
    }
    bool held = false;
    int code = BeginWrite(deadline, &held);
    if (held) {
        return std::nullopt;
    }
    // No id outlives the transaction it was found in, since a rollback or a later delete can
    // remove its row.
    speakerIds_.clear();
    addressIds_.clear();
    // The clock is read once per so many lines: a line costs microseconds.
    constexpr qsizetype kLinesPerLook = 64;
    qsizetype count = 0;
    for (; count < std::ssize(lines) && code == SQLITE_OK; ++count) {
        if (count % kLinesPerLook == 0 && count > 0 &&
            std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        const KeptLine& kept = lines[count];
        const ShownLine& line = kept.line;
        qint64 speaker = 0;
        qint64 target = 0;
        qint64 local = 0;
        code = SpeakerId(line, &speaker);
        if (code == SQLITE_OK) {
            code = AddressId(line.target, &target);
        }
        if (code == SQLITE_OK) {
            code = AddressId(kept.localAddress, &local);
        }
        if (code != SQLITE_OK) {
            break;
        }
        // Milliseconds since the epoch in UTC, and the offset in seconds that Search returns as
        // utcOffsetSeconds.
        prepared_.insertLine.BindInt(1, kept.keptAt.toMSecsSinceEpoch());
        prepared_.insertLine.BindInt(2, kept.keptAt.offsetFromUtc());
        // Each flag adds its bit: a public, sealed line stores 1 | 8 = 9.
        prepared_.insertLine.BindInt(
            3, (line.inPublic ? kPublicPane : 0) | (line.inForMe ? kForMePane : 0) |
                   (line.isPrivate ? kPrivate : 0) | (line.sealed ? kSealed : 0) |
                   (line.suspect ? kSuspect : 0));
        prepared_.insertLine.BindInt(4, speaker);
        prepared_.insertLine.BindInt(5, target);
        prepared_.insertLine.BindInt(6, line.faceIndex);
        prepared_.insertLine.BindBlob(7, line.text);
        prepared_.insertLine.BindInt(8, local);
        prepared_.insertLine.BindInt(9, kept.notKept.lines);
        prepared_.insertLine.BindInt(10, kept.notKept.participants);
        code = prepared_.insertLine.Step();
        prepared_.insertLine.Reset();
        if (code == SQLITE_DONE) {
            code = SQLITE_OK;
        }
    }
    if (code == SQLITE_OK) {
        code = database_->Execute("COMMIT");
    }
    if (code == SQLITE_OK) {
        *written = count;
    }
    return Check(code);
}

// The plain BEGIN gives one read snapshot, so that indexed.upto and the lines read agree. Folded
// text under two code points has no pair to look up, so every line is scanned and checked.
// Otherwise the part the order reaches first runs first, and the second runs only while the page
// has room. For example, with a limit of 50, newest first, and 12 matches past upto, the indexed
// part is asked for 38.
std::optional<HistoryFailure> HistoryStore::Search(const HistoryQuery& query,
                                                   std::vector<HistoryLine>* found) {
    found->clear();
    if (failure_) {
        return failure_;
    }
    const QString folded = FoldedForSearch(query.text);
    // One snapshot for every part of the search.
    int code = database_->Execute("BEGIN");
    if (code == SQLITE_OK && folded.toUcs4().size() < kIndexedLength) {
        code = SearchPart(query, folded, Part::Everything, 0, found);
    } else if (code == SQLITE_OK) {
        // The newest lines may not be in the index yet: they are read one by one.
        qint64 upto = 0;
        code = database_->QueryInt("SELECT upto FROM indexed", &upto);
        const bool newestFirst = query.order == HistoryQuery::Order::NewestFirst;
        for (const Part part : newestFirst ? std::array{Part::NotIndexed, Part::Indexed}
                                           : std::array{Part::Indexed, Part::NotIndexed}) {
            if (code == SQLITE_OK && std::ssize(*found) < query.limit) {
                code = SearchPart(query, folded, part, upto, found);
            }
        }
    }
    if (code == SQLITE_OK) {
        code = database_->Execute("COMMIT");
    }
    if (code != SQLITE_OK) {
        // A failed search returns no partial page.
        found->clear();
    }
    return Check(code);
}

// Parameters are named, so they bind in any order whichever filters are present. With detail=none
// the index knows which lines hold a pair, not where, so lanchat_holds checks each candidate's
// whole text.
int HistoryStore::SearchPart(const HistoryQuery& query, const QString& folded, Part part,
                             qint64 upto, std::vector<HistoryLine>* found) {
    const bool indexed = part == Part::Indexed;
    // The SQL is made of fixed pieces only; every value is bound.
    QByteArray sql = kColumns;
    // CROSS JOIN: the index leads, newest or oldest candidate first, and stops at the page's
    // end.
    sql +=
        indexed ? "FROM lines_text CROSS JOIN lines l ON l.id = lines_text.rowid" : "FROM lines l";
    sql += kNames;
    const QByteArray id = indexed ? "lines_text.rowid" : "l.id";
    if (indexed) {
        sql += " AND lines_text MATCH :pairs AND lines_text.rowid <= :upto";
    } else if (part == Part::NotIndexed) {
        sql += " AND l.id > :upto";
    }
    if (!folded.isEmpty()) {
        sql += " AND lanchat_holds(l.text, :text)";
    }
    if (!query.participant.isEmpty()) {
        sql +=
            " AND l.speaker IN (SELECT id FROM speakers WHERE address = :participant "
            "OR nickname = :participant)";
    }
    // The hours a time falls in bound the ids of the lines kept then.
    if (query.since.isValid()) {
        // The lower id bound is the first line of the first kept hour at or after since's hour.
        // With no such hour, it is the largest id, and nothing matches. kept_ms still applies the
        // exact time.
        sql += " AND l.kept_ms >= :since AND " + id +
               " >= (SELECT coalesce(min(first_id), 9223372036854775807) FROM hours "
               "WHERE hour >= :sinceHour)";
    }
    if (query.until.isValid()) {
        sql += " AND l.kept_ms < :until AND " + id +
               " <= (SELECT coalesce(max(last_id), 0) FROM hours WHERE hour <= :untilHour)";
    }
    if (query.panes == HistoryQuery::Panes::AimedAtMe) {
        // The literals are kForMePane (2) and kPrivate (4).
        sql += " AND l.panes & 2";
    } else if (query.panes == HistoryQuery::Panes::Private) {
        sql += " AND l.panes & 4";
    }
    const bool newestFirst = query.order == HistoryQuery::Order::NewestFirst;
    // after is the id of the previous page's last line. The next page continues below it when
    // newest first and above it otherwise.
    if (query.after) {
        sql += " AND " + id + (newestFirst ? " < :after" : " > :after");
    }
    sql += " ORDER BY " + id + (newestFirst ? " DESC" : " ASC") + " LIMIT :limit";

    SqliteStatement statement;
    int code = database_->Prepare(sql.constData(), &statement);
    if (code != SQLITE_OK) {
        return code;
    }
    const auto bind = [&statement](const char* name) { return statement.ParameterIndex(name); };
    if (indexed) {
        statement.BindBlob(bind(":pairs"), PairQuery(folded));
    }
    if (part != Part::Everything) {
        statement.BindInt(bind(":upto"), upto);
    }
    if (!folded.isEmpty()) {
        statement.BindText(bind(":text"), folded);
    }
    if (!query.participant.isEmpty()) {
        statement.BindBlob(bind(":participant"), EncodeCp936(query.participant));
    }
    if (query.since.isValid()) {
        const qint64 since = query.since.toMSecsSinceEpoch();
        statement.BindInt(bind(":since"), since);
        statement.BindInt(bind(":sinceHour"), since / kMsPerHour);
    }
    if (query.until.isValid()) {
        const qint64 until = query.until.toMSecsSinceEpoch();
        statement.BindInt(bind(":until"), until);
        // until is exclusive: an until of 7,200,000, the start of hour 2, bounds the ids by hour
        // 1.
        statement.BindInt(bind(":untilHour"), (until - 1) / kMsPerHour);
    }
    if (query.after) {
        statement.BindInt(bind(":after"), *query.after);
    }
    // Only what the page still lacks is asked for, after an earlier part.
    statement.BindInt(bind(":limit"), query.limit - std::ssize(*found));
    while ((code = statement.Step()) == SQLITE_ROW) {
        const qint64 panes = statement.Int(3);
        const QByteArray text = statement.Blob(9);
        found->push_back({.id = statement.Int(0),
                          .keptAtMs = statement.Int(1),
                          .utcOffsetSeconds = static_cast<qint32>(statement.Int(2)),
                          .inPublic = (panes & kPublicPane) != 0,
                          .inForMe = (panes & kForMePane) != 0,
                          .sender = statement.Blob(4),
                          .nickname = statement.Blob(5),
                          .machineId = statement.Blob(6),
                          .target = statement.Blob(7),
                          .isPrivate = (panes & kPrivate) != 0,
                          .faceIndex = static_cast<qint32>(statement.Int(8)),
                          .text = text,
                          .unicodeText = DecodeCp936(text),
                          .sealed = (panes & kSealed) != 0,
                          .suspect = (panes & kSuspect) != 0,
                          .localAddress = statement.Blob(10),
                          .notKept = {.lines = statement.Int(11),
                                      .participants = static_cast<qint32>(statement.Int(12))}});
    }
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

// The TRUNCATE checkpoint's result is ignored.
void HistoryStore::EmptyLog() {
    // Fails harmlessly while another program reads; the frames go when the log restarts.
    database_->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
}

// secure_delete is turned on before the transaction and off after COMMIT, for this connection.
// Every table is recreated empty, and the log is then truncated so the old lines leave it too.
std::optional<HistoryFailure> HistoryStore::DeleteAll() {
    if (failure_) {
        return failure_;
    }
    // Removed lines are overwritten, not just unlinked; only here, as it costs writes.
    int code = database_->Execute("PRAGMA secure_delete=ON; BEGIN IMMEDIATE");
    if (code == SQLITE_OK) {
        code = MakeLayoutAfresh(*database_);
    }
    if (code == SQLITE_OK) {
        code = database_->Execute("COMMIT; PRAGMA secure_delete=OFF");
    }
    if (code == SQLITE_OK) {
        EmptyLog();
    }
    return Check(code);
}

// With days 30, the cutoff is now minus 2,592,000,000 ms. The one named :cutoff is bound once, at
// index 1, by DeleteWhere. The hours bound limits the delete to ids up to the last line of the
// cutoff's hour.
std::optional<HistoryFailure> HistoryStore::DeleteOlderThan(int days, const QDateTime& now) {
    constexpr qint64 kMsPerDay = 86'400'000;
    const qint64 cutoff = now.toMSecsSinceEpoch() - days * kMsPerDay;
    // Only the hours before the cutoff's can hold such lines.
    return DeleteWhere(
        "DELETE FROM lines WHERE kept_ms < :cutoff AND id <= (SELECT "
        "coalesce(max(last_id), 0) FROM hours WHERE hour <= :cutoff / 3600000)",
        cutoff);
}

// Bytes in pages holding data, not counting free pages or the log: 10,000 pages, 500 of them free,
// of 4096 bytes give 38,912,000.
std::optional<HistoryFailure> HistoryStore::UsedBytes(qint64* bytes) {
    *bytes = 0;
    if (failure_) {
        return failure_;
    }
    qint64 pages = 0;
    qint64 free = 0;
    qint64 pageSize = 0;
    int code = database_->QueryInt("PRAGMA page_count", &pages);
    if (code == SQLITE_OK) {
        code = database_->QueryInt("PRAGMA freelist_count", &free);
    }
    if (code == SQLITE_OK) {
        code = database_->QueryInt("PRAGMA page_size", &pageSize);
    }
    *bytes = (pages - free) * pageSize;
    return Check(code);
}

// Each pass measures the file and returns once it fits. Otherwise it guesses bytes per line from
// the id span and deletes the oldest ids to leave 90% of the bound. For example, with a bound of
// 1,000,000,000, 1,100,000,000 bytes used and ids 1 to 1,000,000, a line is 1100 bytes, the excess
// is 200,000,000, and 181,819 lines go. After three passes it returns no failure even when the
// file is still too large.
std::optional<HistoryFailure> HistoryStore::TrimTo(qint64 maxBytes) {
    // What is left after a trim, as a share of the bound.
    constexpr double kLeftShare = 0.9;
    // The size a line takes is a guess from the average, so a trim may take a second pass.
    constexpr int kPasses = 3;
    for (int pass = 0; pass < kPasses; ++pass) {
        qint64 used = 0;
        if (std::optional<HistoryFailure> failure = UsedBytes(&used); failure || used <= maxBytes) {
            return failure;
        }
        // Lines go oldest first, so their numbers run on without gaps to speak of.
        qint64 oldest = 0;
        qint64 newest = 0;
        int code = database_->QueryInt("SELECT coalesce(min(id), 0) FROM lines", &oldest);
        if (code == SQLITE_OK) {
            code = database_->QueryInt("SELECT coalesce(max(id), 0) FROM lines", &newest);
        }
        // No lines means nothing is left to delete, and Check(SQLITE_OK) passes on failure_.
        if (code != SQLITE_OK || newest == 0) {
            return Check(code);
        }
        const double bytesPerLine =
            static_cast<double>(used) / static_cast<double>(newest - oldest + 1);
        const double excess =
            static_cast<double>(used) - kLeftShare * static_cast<double>(maxBytes);
        const auto count = static_cast<qint64>(std::ceil(excess / bytesPerLine));
        if (std::optional<HistoryFailure> failure =
                DeleteWhere("DELETE FROM lines WHERE id < :end", oldest + count)) {
            return failure;
        }
        // The index takes lines out by noting that they went, and frees their room only as
        // its parts are merged: without merging them now, the file would not shrink and the
        // next pass would take more lines still. The rewrite goes out of the log after it.
        code = database_->Execute("INSERT INTO lines_text(lines_text) VALUES('optimize')");
        if (code != SQLITE_OK) {
            return Check(code);
        }
        EmptyLog();
    }
    return std::nullopt;
}

// The SQL takes one parameter, bound at index 1. changes() counts the rows this DELETE removed, so
// the clean-up runs only when lines went.
std::optional<HistoryFailure> HistoryStore::DeleteWhere(const char* sql, qint64 value) {
    if (failure_) {
        return failure_;
    }
    int code = database_->Execute("PRAGMA secure_delete=ON; BEGIN IMMEDIATE");
    SqliteStatement statement;
    if (code == SQLITE_OK) {
        code = database_->Prepare(sql, &statement);
    }
    if (code == SQLITE_OK) {
        statement.BindInt(1, value);
        code = statement.Step();
        code = code == SQLITE_DONE ? SQLITE_OK : code;
    }
    qint64 deleted = 0;
    if (code == SQLITE_OK) {
        code = database_->QueryInt("SELECT changes()", &deleted);
    }
    // The triggers have told the index; the hours and names no line is left in go too.
    if (code == SQLITE_OK && deleted > 0) {
        // Hours ending below the oldest remaining id go, and every hour goes when no line is left.
        // So do speakers and addresses that no line names.
        code = database_->Execute(
            "DELETE FROM hours WHERE last_id < (SELECT coalesce(min(id), 9223372036854775807) "
            "FROM lines); "
            "DELETE FROM speakers WHERE id NOT IN (SELECT speaker FROM lines); "
            "DELETE FROM addresses WHERE id NOT IN (SELECT target FROM lines UNION "
            "SELECT local FROM lines)");
    }
    if (code == SQLITE_OK) {
        code = database_->Execute("COMMIT; PRAGMA secure_delete=OFF");
    }
    if (code == SQLITE_OK) {
        EmptyLog();
    }
    return Check(code);
}

}  // namespace lanchat
