#pragma once

// Every folder of the user's that lanchat keeps or finds files in, by the XDG rules: the
// configuration, the data beside the history, the runtime folder and the downloads. Every
// caller asks here, so each rule is written once.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace lanchat {

class XdgFolders {
  public:
    explicit XdgFolders(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

    // $XDG_CONFIG_HOME/lanchat, else ~/.config/lanchat.
    QString OwnConfigFolder() const;
    // lanchat in each of $XDG_CONFIG_DIRS, else /etc/xdg/lanchat: the system's shared files.
    QStringList SystemConfigFolders() const;
    // $XDG_DATA_HOME/lanchat/history.sqlite3, else ~/.local/share/lanchat/history.sqlite3.
    QString HistoryFile() const;
    // identity.key beside the history: the user's own key pair, which every lanchat program
    // of the user shares.
    QString IdentityKeyFile() const;
    // trust.sqlite3 beside the history: the keys of others pinned to them.
    QString PinsFile() const;
    // $XDG_RUNTIME_DIR, or empty when there is none.
    QString RuntimeFolder() const;
    // "lanchat" in the user's download folder ($XDG_DOWNLOAD_DIR, else ~/Downloads), where
    // accepted files go unless the user picks another folder.
    static QString DownloadFolder();

  private:
    // The variable's folder; the XDG rules ignore a relative path as if it were unset.
    QString Folder(const QString& variable, const QString& fallback) const;
    // $XDG_DATA_HOME/lanchat, else ~/.local/share/lanchat.
    QString DataFolder() const;

    QProcessEnvironment environment_;
};

}  // namespace lanchat
