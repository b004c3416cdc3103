/*
 * Wraps one SQLite connection and its prepared statements: SqliteStatement owns a sqlite3_stmt and
 * finalizes it when destroyed, while SqliteDatabase owns the handle and closes it with
 * sqlite3_close_v2. Statements are filled only through Prepare. FTS5 tokenizers and two-argument
 * SQL functions are registered by putting plain function pointers in heap copies that SQLite frees
 * through destructor callbacks. Results go back as SQLite result codes, extended ones included.
 */
#include "sqlite/SqliteDatabase.h"

#include <sqlite3.h>

#include <thread>
#include <utility>

namespace lanchat {

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)) {}

// Swapping hands this object's old statement to other, where it is finalized when other is
// destroyed.
SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    std::swap(statement_, other.statement_);
    return *this;
}

SqliteStatement::~SqliteStatement() {
    // sqlite3_finalize on a null pointer does nothing, so default and moved-from statements can be
    // destroyed too.
    sqlite3_finalize(statement_);
}

int SqliteStatement::ParameterIndex(const char* name) const {
    return sqlite3_bind_parameter_index(statement_, name);
}

void SqliteStatement::BindInt(int index, qint64 value) {
    sqlite3_bind_int64(statement_, index, value);
}

void SqliteStatement::BindBlob(int index, const QByteArray& value) {
    // A zero-length blob is still a blob, not NULL.
    sqlite3_bind_blob64(statement_, index, value.constData() ? value.constData() : "",
                        static_cast<sqlite3_uint64>(value.size()), SQLITE_TRANSIENT);
}

void SqliteStatement::BindText(int index, const QString& value) {
    // utf8 dies at the end of this call; SQLITE_TRANSIENT makes SQLite copy the bytes before then.
    const QByteArray utf8 = value.toUtf8();
    sqlite3_bind_text64(statement_, index, utf8.constData(),
                        static_cast<sqlite3_uint64>(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void SqliteStatement::BindNull(int index) {
    sqlite3_bind_null(statement_, index);
}

int SqliteStatement::Step() {
    return sqlite3_step(statement_);
}

int SqliteStatement::Run() {
    const int code = Step();
    Reset();
    // SQLITE_DONE becomes SQLITE_OK; SQLITE_ROW and errors pass through. Reset runs in every case,
    // so the statement is ready again and its bindings are cleared.
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

void SqliteStatement::Reset() {
    sqlite3_reset(statement_);
    // Every parameter goes back to NULL, so the next run must bind each one again.
    sqlite3_clear_bindings(statement_);
}

qint64 SqliteStatement::Int(int column) const {
    return sqlite3_column_int64(statement_, column);
}

QByteArray SqliteStatement::Blob(int column) const {
    const void* bytes = sqlite3_column_blob(statement_, column);
    // A NULL column gives a null pointer and 0 bytes, which makes an empty QByteArray.
    return QByteArray(static_cast<const char*>(bytes), sqlite3_column_bytes(statement_, column));
}

QString SqliteStatement::Text(int column) const {
    const auto* utf8 = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return QString::fromUtf8(utf8, sqlite3_column_bytes(statement_, column));
}

int SqliteDatabase::Open(const QString& path, std::unique_ptr<SqliteDatabase>* opened) {
    sqlite3* handle = nullptr;
    const int code = sqlite3_open_v2(path.toUtf8().constData(), &handle,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The wrapper is made even when the open fails, so ErrorMessage can report why through the
    // handle.
    opened->reset(new SqliteDatabase(handle));
    // With extended codes on, detail sits above the low byte of each code, which is why TurnWalOn
    // masks with 0xff.
    sqlite3_extended_result_codes(handle, 1);
    return code;
}

SqliteDatabase::~SqliteDatabase() {
    sqlite3_close_v2(handle_);
}

int SqliteDatabase::Execute(const char* sql) {
    return sqlite3_exec(handle_, sql, nullptr, nullptr, nullptr);
}

int SqliteDatabase::Prepare(const char* sql, SqliteStatement* statement) {
    sqlite3_stmt* prepared = nullptr;
    const int code =
        sqlite3_prepare_v3(handle_, sql, -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr);
    *statement = SqliteStatement(prepared);
    return code;
}

namespace {

// FTS5's side of a tokenizer: the tokenizer itself stands for the instance made from it.
int CreateTokenizer(void* context, const char** /*arguments*/, int /*count*/,
                    Fts5Tokenizer** made) {
    *made = static_cast<Fts5Tokenizer*>(context);
    return SQLITE_OK;
}

void DeleteTokenizer(Fts5Tokenizer* /*made*/) {}

int Tokenize(Fts5Tokenizer* made, void* fts5Context, int flags, const char* text, int length,
             int (*token)(void*, int, const char*, int, int, int)) {
    // made is the heap Tokenizer that AddTokenizer passed as context, handed back by
    // CreateTokenizer.
    const auto tokenizer = *reinterpret_cast<SqliteDatabase::Tokenizer*>(made);
    int code = SQLITE_OK;
    tokenizer(QByteArrayView(text, length), (flags & FTS5_TOKENIZE_QUERY) != 0,
              [&](QByteArrayView term) {
                  // Every term is said to span the whole text: nothing here asks where it is.
                  code = token(fts5Context, 0, term.data(), int(term.size()), 0, length);
                  // Returning false when FTS5's callback fails stops the tokenizer, and code
                  // carries that error back to FTS5.
                  return code == SQLITE_OK;
              });
    return code;
}

// One table serves every tokenizer registered; which function runs is carried by the context
// pointer.
fts5_tokenizer kTokenizerCalls{&CreateTokenizer, &DeleteTokenizer, &Tokenize};

QByteArrayView Bytes(sqlite3_value* value) {
    return QByteArrayView(static_cast<const char*>(sqlite3_value_blob(value)),
                          sqlite3_value_bytes(value));
}

void CallPredicate(sqlite3_context* context, int /*count*/, sqlite3_value** values) {
    const auto predicate = *static_cast<SqliteDatabase::Predicate*>(sqlite3_user_data(context));
    // Only two values are read; the function is registered for exactly two arguments. Text values
    // are read as their bytes too.
    sqlite3_result_int(context, predicate(Bytes(values[0]), Bytes(values[1])) ? 1 : 0);
}

}  // namespace

int SqliteDatabase::AddTokenizer(const char* name, Tokenizer tokenizer) {
    fts5_api* api = nullptr;
    SqliteStatement statement;
    // Binding a pointer of type "fts5_api_ptr" to this query and stepping it is how FTS5 hands out
    // its API; preparing fails if FTS5 is not available.
    int code = Prepare("SELECT fts5(?1)", &statement);
    if (code != SQLITE_OK) {
        return code;
    }
    sqlite3_bind_pointer(statement.statement_, 1, static_cast<void*>(&api), "fts5_api_ptr",
                         nullptr);
    statement.Step();
    if (api == nullptr) {
        return SQLITE_ERROR;
    }
    // After registration FTS5 owns this copy and frees it through the lambda below.
    auto* kept = new Tokenizer(tokenizer);
    return api->xCreateTokenizer(api, name, kept, &kTokenizerCalls,
                                 [](void* context) { delete static_cast<Tokenizer*>(context); });
}

int SqliteDatabase::AddPredicate(const char* name, Predicate predicate) {
    // SQLITE_DETERMINISTIC lets SQLite reuse a result for the same inputs, so the predicate must
    // depend on its two values only.
    return sqlite3_create_function_v2(
        handle_, name, 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, new Predicate(predicate),
        &CallPredicate, nullptr, nullptr,
        [](void* context) { delete static_cast<Predicate*>(context); });
}

int SqliteDatabase::TurnWalOn(std::chrono::milliseconds patience) {
    // Two programs opening a new file at once both ask for the change, which needs the file
    // to themselves; SQLite answers one of them SQLITE_BUSY at once rather than have them
    // wait on each other, so that one asks again.
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const int code = Execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
        // Comparing the low byte counts every extended SQLITE_BUSY variant as busy; any other
        // code, success included, returns at once, and after the deadline the last busy code is
        // returned.
        if ((code & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= giveUp) {
            return code;
        }
        // For example, a patience of 100 ms gives about 20 tries.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int SqliteDatabase::QueryInt(const char* sql, qint64* value) {
    SqliteStatement statement;
    int code = Prepare(sql, &statement);
    if (code != SQLITE_OK) {
        return code;
    }
    code = statement.Step();
    *value = code == SQLITE_ROW ? statement.Int(0) : 0;
    // Only the first row is read; the statement is finalized on return.
    return code == SQLITE_ROW || code == SQLITE_DONE ? SQLITE_OK : code;
}

qint64 SqliteDatabase::LastInsertRowId() const {
    return sqlite3_last_insert_rowid(handle_);
}

void SqliteDatabase::SetBusyHandler(BusyHandler handler, void* context) {
    sqlite3_busy_handler(handle_, handler, context);
}

bool SqliteDatabase::IsReadOnly() const {
    // sqlite3_db_readonly gives -1 when "main" names no database, which counts here as not
    // read-only.
    return sqlite3_db_readonly(handle_, "main") == 1;
}

QString SqliteDatabase::ErrorMessage() const {
    return QString::fromUtf8(sqlite3_errmsg(handle_));
}

}  // namespace lanchat
