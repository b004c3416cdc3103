#pragma once

// The keys of other lanchat programs, each pinned to the participant it was first met as:
// an SQLite file of the user's alone. A participant later met with another key is recorded
// as changed, and nothing may go to it sealed until the user accepts the new key or keeps
// the old one.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

#include "sqlite/SqliteDatabase.h"
#include "trust/KeyPair.h"
#include "trust/TrustFailure.h"
#include "trust/TrustFile.h"

namespace lanchat::trust {

// Who a hello says sent it: nickname and machine as code page 936 bytes, as received.
struct Sighting {
    QByteArray nickname;
    QByteArray machineId;
    QString address;
    friend bool operator==(const Sighting&, const Sighting&) = default;
};

struct Pin {
    Key key{};
    Sighting last;  // as the last hello with this key said
    QDateTime firstSeen;
    bool checked = false;  // the user compared safety numbers
    // Another key since shown by this participant's nickname and machine, not yet accepted.
    std::optional<Key> changedTo;
    QDateTime changedAt;
    friend bool operator==(const Pin&, const Pin&) = default;
};

enum class Meeting : quint8 {
    FirstSeen,       // a new key and a new participant: pinned now
    Known,           // a pinned key; its nickname, machine and address brought up to date
    KeyChanged,      // a new key shown by a pinned participant: recorded now
    ChangeAwaiting,  // the new key of a change already recorded and not yet decided on
};

class PinBook {
  public:
    // TrustFile::Open says what happens to the file.
    static std::unique_ptr<PinBook> Open(const QString& path, TrustFailure* failure);

    // A hello with key from seen, at now. pin: for KeyChanged and ChangeAwaiting the
    // participant's pin, whose changedTo is key and whose checked says whether the user had
    // compared the old key; otherwise key's own pin. Both are set only without a failure.
    std::optional<TrustFailure> Meet(const Key& key, const Sighting& seen, const QDateTime& now,
                                     Meeting* meeting, Pin* pin);

    // found: empty when nothing matches. By name, the pin that took that nickname and
    // machine last.
    std::optional<TrustFailure> FindByKey(const Key& key, std::optional<Pin>* found);
    std::optional<TrustFailure> FindByName(const QByteArray& nickname, const QByteArray& machineId,
                                           std::optional<Pin>* found);

    std::optional<TrustFailure> SetChecked(const Key& key, bool checked);
    // The pin of oldKey takes its recorded new key, first seen when the change was, not
    // checked. Nothing happens without a change recorded.
    std::optional<TrustFailure> AcceptNewKey(const Key& oldKey);
    // Forgets the recorded change: oldKey stays the participant's.
    std::optional<TrustFailure> KeepOldKey(const Key& oldKey);

  private:
    PinBook() = default;

    int MeetInside(const Key& key, const Sighting& seen, const QDateTime& now, Meeting* meeting,
                   Pin* pin);
    // SQLITE_ROW with the pin, SQLITE_DONE without one, or an error code.
    int FindOne(SqliteStatement& query, std::optional<Pin>* found);
    int FindNamed(const QByteArray& nickname, const QByteArray& machineId,
                  std::optional<Pin>* found);
    // Runs an update of one pin, key bound first.
    std::optional<TrustFailure> Change(SqliteStatement& statement, const Key& key);

    std::unique_ptr<TrustFile> file_;
    struct Statements {
        SqliteStatement byKey;
        SqliteStatement byChangedKey;
        SqliteStatement byName;
        SqliteStatement insert;
        SqliteStatement updateSighting;
        SqliteStatement recordChange;
        SqliteStatement setChecked;
        SqliteStatement acceptNewKey;
        SqliteStatement keepOldKey;
    } statements_;
};

}  // namespace lanchat::trust
