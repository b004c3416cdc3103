#pragma once

// The settings file beside the executable: the local user's avatar, nickname and
// introduction in the section "Config". It follows the rules of the Windows profile
// functions, so that a file from a Windows machine gives the same profile: sections and keys
// are found without regard to case, the first of a name wins, a value loses the blanks
// around it and then one pair of matching double or single quotes, and it is read as code
// page 936 bytes, at most 2047 of them. Lines are written with CR LF ends. The rules work on
// the file's bytes, in one pass that keeps only the three values or the lines written; the
// path-based calls only read and write the file around them.

#include <QByteArray>
#include <QString>

namespace lanchat {

class TChatUser;

class SettingsFile {
  public:
    static constexpr qsizetype kValueLimit = 2047;
    // Real files hold a few hundred bytes; a larger file is not read beyond this.
    static constexpr qsizetype kSizeLimit = 1024 * 1024;

    explicit SettingsFile(QString path);

    // The executable's path with its extension replaced by ".ini", or with ".ini" appended
    // when its name has none.
    static QString PathBeside(const QString& executablePath);

    // Takes IconIndex (only 1 to 85), Nickname (as stored, even empty) and Comment into the
    // user. What the file lacks leaves IconIndex and Nickname as they were and gives the
    // introduction its default text; a missing or unreadable file is no error. A file larger
    // than kSizeLimit is read as an empty one, and then the answer is false.
    bool LoadSettings(TChatUser& user) const;

    // Writes IconIndex, Nickname and Comment, in this order when the file lacks them, and
    // keeps whatever else the file holds, its lines then ending in CR LF too. False when the
    // file could not be written; a file larger than kSizeLimit is left as it is.
    bool SaveSettings(const TChatUser& user) const;

    // What the sections "Options" and "History" ask of the program, read in one go.
    struct Options {
        // Desktop notifications: on unless Notifications=0.
        bool notifications = true;
        // Keeping lines in the history: on unless [History] Enabled=0; searching stays.
        bool keepHistory = true;
        // [History] KeepDays=N: lines older than N days go at start. 0: all are kept.
        int historyKeepDays = 0;
        // [History] MaxMegabytes=N: the most the history file may hold; the oldest lines go
        // beyond it. Missing, unreadable or below 1: the default.
        int historyMaxMegabytes = kDefaultHistoryMegabytes;
    };
    static constexpr int kKeepDaysLimit = 1000000;
    static constexpr int kDefaultHistoryMegabytes = 1024;
    static constexpr int kHistoryMegabytesLimit = 1 << 20;

    // One read of the file; a missing, unreadable or too large one gives the defaults.
    Options ReadOptions() const;
    // The first section of each name counts, as for the profile values.
    static Options OptionsIn(const QByteArray& content);

    // The same two operations on the bytes of a file: what reading them gives the user, and
    // the bytes that saving the user over them writes.
    static void LoadSettingsFrom(const QByteArray& content, TChatUser& user);
    static QByteArray SavedSettings(const QByteArray& content, const TChatUser& user);

  private:
    QString path_;
};

}  // namespace lanchat
