/*
 * Resolves lanchat's folders from a stored copy of the environment by the XDG rules. A variable
 * counts only when it holds an absolute path; otherwise a fallback under HOME is used, and
 * "/lanchat" is appended. The history, key and pin files all sit in the data folder.
 */
#include "common/XdgFolders.h"

#include <QDir>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace lanchat {

namespace {

const QString kOwnFolder = u"/lanchat"_s;

}  // namespace

XdgFolders::XdgFolders(QProcessEnvironment environment) : environment_(std::move(environment)) {}

QString XdgFolders::Folder(const QString& variable, const QString& fallback) const {
    const QString folder = environment_.value(variable);
    // An empty or relative value takes the fallback: with XDG_CONFIG_HOME=cfg and HOME=/home/u,
    // the result is /home/u/.config.
    return QDir::isAbsolutePath(folder) ? folder : fallback;
}

QString XdgFolders::OwnConfigFolder() const {
    return Folder(u"XDG_CONFIG_HOME"_s, environment_.value(u"HOME"_s) + u"/.config"_s) + kOwnFolder;
}

QStringList XdgFolders::SystemConfigFolders() const {
    QStringList folders;
    // Empty and relative parts are skipped: "/etc/xdg::rel" gives only /etc/xdg/lanchat.
    for (const QString& folder : environment_.value(u"XDG_CONFIG_DIRS"_s).split(u':')) {
        if (QDir::isAbsolutePath(folder)) {
            folders.append(folder + kOwnFolder);
        }
    }
    // The default applies only when no part was absolute.
    return folders.isEmpty() ? QStringList{u"/etc/xdg"_s + kOwnFolder} : folders;
}

QString XdgFolders::DataFolder() const {
    return Folder(u"XDG_DATA_HOME"_s, environment_.value(u"HOME"_s) + u"/.local/share"_s) +
           kOwnFolder;
}

QString XdgFolders::HistoryFile() const {
    return DataFolder() + u"/history.sqlite3"_s;
}

QString XdgFolders::IdentityKeyFile() const {
    return DataFolder() + u"/identity.key"_s;
}

QString XdgFolders::PinsFile() const {
    return DataFolder() + u"/trust.sqlite3"_s;
}

QString XdgFolders::RuntimeFolder() const {
    return Folder(u"XDG_RUNTIME_DIR"_s, {});
}

// Static, so it reads the process's own settings through Qt rather than the stored environment.
QString XdgFolders::DownloadFolder() {
    // Qt reads the user's download folder from user-dirs.dirs, as the file managers do.
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + kOwnFolder;
}

}  // namespace lanchat
