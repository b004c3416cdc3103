#include "history/HistoryStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <thread>

#include "chat/Cp936Text.h"
#include "history/SqliteDatabase.h"

using namespace Qt::StringLiterals;

namespace lanchat {

namespace {

// Pane bits of the panes column.
constexpr qint64 kPublicPane = 1;
constexpr qint64 kForMePane = 2;

// detail=none keeps the trigram index to the rows each trigram occurs in; LIKE through the
// index then checks each candidate against its text, which phrase queries would need
// positions for.
constexpr const char* kSchema = R"sql(
CREATE TABLE lines(
  id INTEGER PRIMARY KEY,
  kept_ms INTEGER NOT NULL,
  utc_offset INTEGER NOT NULL,
  panes INTEGER NOT NULL,
  sender BLOB NOT NULL,
  nickname BLOB NOT NULL,
  machine_id BLOB NOT NULL,
  target BLOB NOT NULL,
  private INTEGER NOT NULL,
  face INTEGER NOT NULL,
  text BLOB NOT NULL,
  body TEXT NOT NULL,
  local_address BLOB NOT NULL,
  not_kept INTEGER NOT NULL DEFAULT 0,
  not_kept_from INTEGER NOT NULL DEFAULT 0);
CREATE INDEX lines_by_time ON lines(kept_ms);
CREATE INDEX lines_by_sender ON lines(sender, kept_ms);
CREATE INDEX lines_by_nickname ON lines(nickname, kept_ms);
CREATE VIRTUAL TABLE lines_text USING fts5(
  body, content='lines', content_rowid='id', tokenize='trigram', detail=none, columnsize=0);
)sql";

// Version 1 had no lines telling of lines not kept.
constexpr const char* kFromVersion1 =
    "ALTER TABLE lines ADD COLUMN not_kept INTEGER NOT NULL DEFAULT 0; "
    "ALTER TABLE lines ADD COLUMN not_kept_from INTEGER NOT NULL DEFAULT 0";

constexpr const char* kInsertLine =
    "INSERT INTO lines(kept_ms, utc_offset, panes, sender, nickname, machine_id, target, "
    "private, face, text, body, local_address, not_kept, not_kept_from) "
    "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertText = "INSERT INTO lines_text(rowid, body) VALUES(?, ?)";

constexpr const char* kColumns =
    "SELECT l.id, l.kept_ms, l.utc_offset, l.panes, l.sender, l.nickname, l.machine_id, "
    "l.target, l.private, l.face, l.text, l.body, l.local_address, l.not_kept, "
    "l.not_kept_from ";

// The trigram index finds text of three characters or more.
constexpr qsizetype kIndexedLength = 3;

bool IsDamage(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

QString Off(const QString& why) {
    return u"聊天记录已停用："_s + why;
}

HistoryFailure FailureFor(int code, const QString& path, const QString& message) {
    switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return {HistoryFailure::Kind::Locked, Off(u"%1 被另一个程序锁住"_s.arg(path))};
        case SQLITE_READONLY:
        case SQLITE_PERM:
            return {HistoryFailure::Kind::ReadOnly, Off(u"%1 不可写入"_s.arg(path))};
        case SQLITE_FULL:
            return {HistoryFailure::Kind::DiskFull, Off(u"磁盘已满，%1 无法写入"_s.arg(path))};
        default:
            return {HistoryFailure::Kind::Unusable, Off(u"%1 无法使用（%2）"_s.arg(path, message))};
    }
}

HistoryFailure FailureForErrno(int error, const QString& path) {
    if (error == EACCES || error == EPERM || error == EROFS) {
        return FailureFor(SQLITE_READONLY, path, {});
    }
    if (error == ENOSPC || error == EDQUOT) {
        return FailureFor(SQLITE_FULL, path, {});
    }
    return FailureFor(SQLITE_CANTOPEN, path, QString::fromLocal8Bit(std::strerror(error)));
}

// Renames the file and its WAL companions aside with the time in their names; nothing of a
// damaged history is deleted. Returns the new name of the file.
QString MoveAside(const QString& path) {
    const QString aside =
        path + u".damaged-"_s + QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss-zzz"_s);
    for (const QString& suffix : {u"-wal"_s, u"-shm"_s, QString()}) {
        QFile::rename(path + suffix, aside + suffix);
    }
    return aside;
}

HistoryFailure DamagedFailure(const QString& path) {
    const QString aside = MoveAside(path);
    return {HistoryFailure::Kind::Damaged,
            Off(u"%1 已损坏，已改名为 %2，下次启动时新建"_s.arg(path, aside))};
}

// The folder is the user's alone; so is the file, which SQLite's WAL and index files
// follow. An existing file or folder is left as the user made it.
std::optional<HistoryFailure> MakeFileAndFolder(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder)) {
            return FailureFor(SQLITE_CANTOPEN, path, u"无法建立文件夹"_s);
        }
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != EEXIST) {
        return FailureForErrno(errno, path);
    }
    return std::nullopt;
}

}  // namespace

HistoryStore::HistoryStore(QString path, std::unique_ptr<SqliteDatabase> database,
                           std::chrono::milliseconds busyTimeout)
    : path_(std::move(path)), database_(std::move(database)), busyTimeout_(busyTimeout) {
    database_->SetBusyHandler(&HistoryStore::WaitWhileHeld, this);
}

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

HistoryStore::~HistoryStore() = default;

std::unique_ptr<HistoryStore> HistoryStore::Open(const QString& path, HistoryFailure* failure,
                                                 std::chrono::milliseconds busyTimeout) {
    if (std::optional<HistoryFailure> made = MakeFileAndFolder(path)) {
        *failure = *made;
        return nullptr;
    }
    std::unique_ptr<SqliteDatabase> database;
    int code = SqliteDatabase::Open(path, &database);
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

std::optional<HistoryFailure> HistoryStore::Prepare() {
    qint64 version = 0;
    int code = database_->QueryInt("PRAGMA user_version", &version);
    if (code == SQLITE_OK && version > kSchemaVersion) {
        failure_ = {
            HistoryFailure::Kind::NewerVersion,
            Off(u"%1 由较新版本的 lanchat 写成（格式 %2），未作改动"_s.arg(path_).arg(version))};
        return failure_;
    }
    if (code == SQLITE_OK) {
        code = database_->Execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
    }
    if (code != SQLITE_OK) {
        return Check(code);
    }
    return Migrate(version);
}

std::optional<HistoryFailure> HistoryStore::Migrate(qint64 version) {
    int code = SQLITE_OK;
    if (version < kSchemaVersion) {
        // Another program may have brought the file up to date since it was read.
        code = database_->Execute("BEGIN IMMEDIATE");
        if (code == SQLITE_OK) {
            code = database_->QueryInt("PRAGMA user_version", &version);
        }
        if (code == SQLITE_OK && version == 0) {
            code = database_->Execute(kSchema);
        } else if (code == SQLITE_OK && version == 1) {
            code = database_->Execute(kFromVersion1);
        }
        if (code == SQLITE_OK && version < kSchemaVersion) {
            code = database_->Execute(
                ("PRAGMA user_version=" + QByteArray::number(kSchemaVersion)).constData());
        }
        if (code == SQLITE_OK) {
            code = database_->Execute("COMMIT");
        }
    }
    if (code == SQLITE_OK) {
        code = database_->Prepare(kInsertLine, &insertLine_);
    }
    if (code == SQLITE_OK) {
        code = database_->Prepare(kInsertText, &insertText_);
    }
    return Check(code);
}

std::optional<HistoryFailure> HistoryStore::Check(int code) {
    if (failure_ || code == SQLITE_OK || code == SQLITE_DONE) {
        return failure_;
    }
    const QString message = database_->ErrorMessage();
    database_->Execute("ROLLBACK");
    if (IsDamage(code)) {
        insertLine_ = {};
        insertText_ = {};
        database_.reset();
        failure_ = DamagedFailure(path_);
    } else {
        failure_ = FailureFor(code, path_, message);
    }
    return failure_;
}

std::optional<HistoryFailure> HistoryStore::Append(std::span<const KeptLine> lines) {
    qsizetype written = 0;
    return AppendUntil(lines, Deadline::max(), &written);
}

std::optional<HistoryFailure> HistoryStore::AppendUntil(std::span<const KeptLine> lines,
                                                        Deadline deadline, qsizetype* written) {
    *written = 0;
    if (failure_) {
        return failure_;
    }
    const auto began = std::chrono::steady_clock::now();
    waitUntil_ = heldSince_ ? std::min(deadline, *heldSince_ + busyTimeout_) : deadline;
    int code = database_->Execute("BEGIN IMMEDIATE");
    waitUntil_ = Deadline::max();
    if ((code & 0xff) == SQLITE_BUSY) {
        heldSince_ = heldSince_.value_or(began);
        if (std::chrono::steady_clock::now() < *heldSince_ + busyTimeout_) {
            return std::nullopt;  // held by another program, for less than the timeout yet
        }
    }
    heldSince_.reset();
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
        const QString body = DecodeCp936(line.text);
        insertLine_.BindInt(1, kept.keptAt.toMSecsSinceEpoch());
        insertLine_.BindInt(2, kept.keptAt.offsetFromUtc());
        insertLine_.BindInt(3, (line.inPublic ? kPublicPane : 0) | (line.inForMe ? kForMePane : 0));
        insertLine_.BindBlob(4, line.sender);
        insertLine_.BindBlob(5, line.nickname);
        insertLine_.BindBlob(6, line.machineId);
        insertLine_.BindBlob(7, line.target);
        insertLine_.BindInt(8, line.isPrivate ? 1 : 0);
        insertLine_.BindInt(9, line.faceIndex);
        insertLine_.BindBlob(10, line.text);
        insertLine_.BindText(11, body);
        insertLine_.BindBlob(12, kept.localAddress);
        insertLine_.BindInt(13, kept.notKept.lines);
        insertLine_.BindInt(14, kept.notKept.participants);
        code = insertLine_.Step();
        insertLine_.Reset();
        if (code == SQLITE_DONE) {
            insertText_.BindInt(1, database_->LastInsertRowId());
            insertText_.BindText(2, body);
            code = insertText_.Step();
            insertText_.Reset();
        }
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

std::optional<HistoryFailure> HistoryStore::Search(const HistoryQuery& query,
                                                   std::vector<HistoryLine>* found) {
    found->clear();
    if (failure_) {
        return failure_;
    }
    const bool indexed = query.text.toUcs4().size() >= kIndexedLength;
    // The SQL is made of fixed pieces only; every value is bound.
    QByteArray sql = kColumns;
    // CROSS JOIN: the trigram index leads, newest or oldest candidate first, and stops at
    // the page's end.
    sql += indexed ? "FROM lines_text t CROSS JOIN lines l ON l.id = t.rowid WHERE 1"
                   : "FROM lines l WHERE 1";
    const QByteArray id = indexed ? "t.rowid" : "l.id";
    if (indexed) {
        // Wildcards in the text only widen what the index offers; instr decides.
        sql += " AND t.body LIKE :pattern";
    }
    if (!query.text.isEmpty()) {
        sql += " AND instr(lower(l.body), lower(:text)) > 0";
    }
    if (!query.participant.isEmpty()) {
        sql += " AND (l.sender = :participant OR l.nickname = :participant)";
    }
    if (query.since.isValid()) {
        sql += " AND l.kept_ms >= :since";
    }
    if (query.until.isValid()) {
        sql += " AND l.kept_ms < :until";
    }
    if (query.panes == HistoryQuery::Panes::AimedAtMe) {
        sql += " AND l.panes & 2";
    } else if (query.panes == HistoryQuery::Panes::Private) {
        sql += " AND l.private";
    }
    const bool newestFirst = query.order == HistoryQuery::Order::NewestFirst;
    if (query.after) {
        sql += " AND " + id + (newestFirst ? " < :after" : " > :after");
    }
    sql += " ORDER BY " + id + (newestFirst ? " DESC" : " ASC") + " LIMIT :limit";

    SqliteStatement statement;
    int code = database_->Prepare(sql.constData(), &statement);
    if (code != SQLITE_OK) {
        return Check(code);
    }
    const auto bind = [&statement](const char* name) { return statement.ParameterIndex(name); };
    if (indexed) {
        statement.BindText(bind(":pattern"), u'%' + query.text + u'%');
    }
    if (!query.text.isEmpty()) {
        statement.BindText(bind(":text"), query.text);
    }
    if (!query.participant.isEmpty()) {
        statement.BindBlob(bind(":participant"), EncodeCp936(query.participant));
    }
    if (query.since.isValid()) {
        statement.BindInt(bind(":since"), query.since.toMSecsSinceEpoch());
    }
    if (query.until.isValid()) {
        statement.BindInt(bind(":until"), query.until.toMSecsSinceEpoch());
    }
    if (query.after) {
        statement.BindInt(bind(":after"), *query.after);
    }
    statement.BindInt(bind(":limit"), query.limit);
    while ((code = statement.Step()) == SQLITE_ROW) {
        const qint64 panes = statement.Int(3);
        found->push_back({.id = statement.Int(0),
                          .keptAtMs = statement.Int(1),
                          .utcOffsetSeconds = static_cast<qint32>(statement.Int(2)),
                          .inPublic = (panes & kPublicPane) != 0,
                          .inForMe = (panes & kForMePane) != 0,
                          .sender = statement.Blob(4),
                          .nickname = statement.Blob(5),
                          .machineId = statement.Blob(6),
                          .target = statement.Blob(7),
                          .isPrivate = statement.Int(8) != 0,
                          .faceIndex = static_cast<qint32>(statement.Int(9)),
                          .text = statement.Blob(10),
                          .unicodeText = statement.Text(11),
                          .localAddress = statement.Blob(12),
                          .notKept = {.lines = statement.Int(13),
                                      .participants = static_cast<qint32>(statement.Int(14))}});
    }
    if (code != SQLITE_DONE) {
        found->clear();
    }
    return Check(code);
}

void HistoryStore::EmptyLog() {
    // Fails harmlessly while another program reads; the frames go when the log restarts.
    database_->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
}

std::optional<HistoryFailure> HistoryStore::DeleteAll() {
    if (failure_) {
        return failure_;
    }
    // Removed lines are overwritten, not just unlinked; only here, as it costs writes.
    int code = database_->Execute(
        "PRAGMA secure_delete=ON; BEGIN IMMEDIATE; "
        "INSERT INTO lines_text(lines_text) VALUES('delete-all'); DELETE FROM lines; COMMIT; "
        "PRAGMA secure_delete=OFF");
    if (code == SQLITE_OK) {
        EmptyLog();
    }
    return Check(code);
}

std::optional<HistoryFailure> HistoryStore::DeleteOlderThan(int days, const QDateTime& now) {
    if (failure_) {
        return failure_;
    }
    constexpr qint64 kMsPerDay = 86'400'000;
    const qint64 cutoff = now.toMSecsSinceEpoch() - days * kMsPerDay;
    int code = database_->Execute("PRAGMA secure_delete=ON; BEGIN IMMEDIATE");
    // The index of an external-content table forgets a row only when told its text.
    for (const char* sql : {"INSERT INTO lines_text(lines_text, rowid, body) "
                            "SELECT 'delete', id, body FROM lines WHERE kept_ms < :cutoff",
                            "DELETE FROM lines WHERE kept_ms < :cutoff"}) {
        SqliteStatement statement;
        if (code == SQLITE_OK) {
            code = database_->Prepare(sql, &statement);
        }
        if (code == SQLITE_OK) {
            statement.BindInt(1, cutoff);
            code = statement.Step();
            code = code == SQLITE_DONE ? SQLITE_OK : code;
        }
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
