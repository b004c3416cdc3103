#pragma once

// The history file as a file: made for the user alone, what went wrong with it named for the
// status panel, and a damaged one moved aside rather than deleted.

#include <QString>
#include <optional>

namespace lanchat {

// Why the history cannot be used. After a failure the store does nothing more.
struct HistoryFailure {
    enum class Kind {
        Locked,    // another program held it for longer than the busy timeout
        ReadOnly,  // the file or its folder may not be written
        DiskFull,
        Damaged,       // not a database, or a damaged one: moved aside, never deleted
        NewerVersion,  // made by a newer lanchat: left untouched
        Unusable,      // anything else, such as a folder that cannot be made
    };

    Kind kind = Kind::Unusable;
    QString reason;  // one line for the status panel, naming the file
};

// The folder is the user's alone (0700), and so is the file (0600), which SQLite's WAL and
// index files follow. An existing file or folder is left as the user made it.
std::optional<HistoryFailure> MakeFileAndFolder(const QString& path);

// SQLite's result code says the file is not a database, or a damaged one.
bool IsDamage(int code);

// The failure SQLite's result code stands for; message is SQLite's, for the rare ones.
HistoryFailure FailureFor(int code, const QString& path, const QString& message);

// Renames the damaged file and its WAL companions aside with the time in their names, and
// says so.
HistoryFailure DamagedFailure(const QString& path);

// A file made by a newer lanchat, in layout version.
HistoryFailure NewerVersionFailure(const QString& path, qint64 version);

}  // namespace lanchat
