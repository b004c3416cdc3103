#pragma once

// The one place that speaks to SQLite: a connection and its prepared statements. Values
// reach SQL only as bound parameters, never as text spliced into a statement.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace lanchat {

class SqliteStatement {
  public:
    SqliteStatement() = default;
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    ~SqliteStatement();

    // The number of a named parameter such as ":text".
    int ParameterIndex(const char* name) const;
    // Parameters count from 1. Text is bound as UTF-8, blobs as bytes.
    void BindInt(int index, qint64 value);
    void BindBlob(int index, const QByteArray& value);
    void BindText(int index, const QString& value);
    void BindNull(int index);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    // Runs a statement that gives no rows, then makes it ready to run again: SQLITE_OK or an
    // error code.
    int Run();
    // Ready to run again with new bindings.
    void Reset();

    // Columns count from 0.
    qint64 Int(int column) const;
    QByteArray Blob(int column) const;
    QString Text(int column) const;

  private:
    friend class SqliteDatabase;
    explicit SqliteStatement(sqlite3_stmt* statement) : statement_(statement) {}

    sqlite3_stmt* statement_ = nullptr;
};

class SqliteDatabase {
  public:
    // SQLite's result code; the connection is kept even on failure, for its message.
    static int Open(const QString& path, std::unique_ptr<SqliteDatabase>* opened);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Statements without parameters or results, such as pragmas and schema.
    int Execute(const char* sql);
    // A statement that reads or writes with bound values; the code, and the statement.
    int Prepare(const char* sql, SqliteStatement* statement);
    // Write-ahead logging, synchronised at checkpoints; waits up to patience while another
    // program holds the file.
    int TurnWalOn(std::chrono::milliseconds patience);
    // The first column of the first row of a statement without parameters, or 0.
    int QueryInt(const char* sql, qint64* value);

    // A tokenizer for FTS5 tables on this connection: it calls term with each term of the
    // text (a value as stored, or a query in UTF-8), stopping when term returns false, and
    // says whether it went through.
    using Tokenizer = bool (*)(QByteArrayView text, bool query,
                               const std::function<bool(QByteArrayView term)>& term);
    int AddTokenizer(const char* name, Tokenizer tokenizer);
    // An SQL function of two values, taken as their bytes, that answers 1 or 0.
    using Predicate = bool (*)(QByteArrayView first, QByteArrayView second);
    int AddPredicate(const char* name, Predicate predicate);

    qint64 LastInsertRowId() const;
    // Called while another connection holds the lock wanted, with the context and the number
    // of calls before; waits and returns true to try again, or false to give up (SQLITE_BUSY).
    using BusyHandler = int (*)(void* context, int attempt);
    void SetBusyHandler(BusyHandler handler, void* context);
    bool IsReadOnly() const;
    QString ErrorMessage() const;

  private:
    explicit SqliteDatabase(sqlite3* handle) : handle_(handle) {}

    sqlite3* handle_;
};

}  // namespace lanchat
