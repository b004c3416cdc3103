#pragma once

// Why the user's identity key or the pins of others' keys cannot be used. Either switches the
// sealed features off until the user mends the file: a key made anew would look like an
// impostor to everyone who pinned the old one. The windows and lanchat-peer put the reason
// into words of their own; path names the file or folder, error is the system's errno where
// the system refused.

#include <QString>
#include <QtGlobal>

namespace lanchat::trust {

enum class TrustFailureReason : quint8 {
    // The data folder.
    FolderNotMade,     // it is missing and could not be made
    FolderNotAFolder,  // a link or something other than a folder stands where it goes
    FolderNotOwn,      // another user owns it, or others may write into it
    // The key file or the pins file.
    NotAFile,    // a link, a folder, a pipe or a device stands where it goes
    NotOwn,      // another user owns it
    Exposed,     // its mode lets others read or write it
    Unreadable,  // the system refused to open or read it
    // What the key file holds.
    WrongSize,
    WrongHeader,
    NewerVersion,  // a layout this lanchat does not know, from a newer one
    WrongChecksum,
    KeysDoNotMatch,  // the public half is not the one the private half gives
    // Making a new key.
    NoKeyMade,  // the key generator gave nothing
    NotSaved,   // the new key could not be written, such as on a full or read-only disk
    // trust.sqlite3, the pins file, as a database.
    PinsLocked,        // another program held it for longer than the wait
    PinsNotWritable,   // read-only or full disk
    PinsDamaged,       // not a database, or a damaged one; left untouched
    PinsNewerVersion,  // made by a newer lanchat; left untouched
    PinsUnusable,      // any other refusal of SQLite; error holds its result code
    // A delivery stream another program of the user saved since this one loaded it.
    StreamSavedElsewhere,
};

struct TrustFailure {
    TrustFailureReason reason{};
    QString path;
    int error = 0;
    friend bool operator==(const TrustFailure&, const TrustFailure&) = default;
};

}  // namespace lanchat::trust
