/*
 * Picks where the profile and the prepared-text files live for this process. ForThisProgram works
 * out whether this copy keeps its files beside its executable and hands that to Choose, which
 * builds the paths. PredefinedTextsPath later picks one of the ordered candidates.
 */
#include "app/ConfigLocations.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "app/SettingsFile.h"
#include "common/XdgFolders.h"

using namespace Qt::StringLiterals;

namespace lanchat {

QString ConfigLocations::PredefinedTextsPath() const {
    for (const QString& path : predefinedTextsPaths) {
        if (QFileInfo::exists(path)) {
            return path;
        }
    }
    // An empty candidate list gives an empty QString.
    return predefinedTextsPaths.value(0);
}

ConfigLocations ConfigLocations::Choose(const QString& executablePath, bool besideProgram,
                                        const QProcessEnvironment& environment) {
    if (besideProgram) {
        const QFileInfo program(executablePath);
        // completeBaseName drops only the last suffix, so "/a/lanchat.bin" gives "/a/lanchat.txt".
        return {SettingsFile::PathBeside(executablePath),
                {program.absolutePath() + u'/' + program.completeBaseName() + u".txt"_s}};
    }
    const XdgFolders folders(environment);
    const QString own = folders.OwnConfigFolder();
    ConfigLocations locations{own + u"/lanchat.ini"_s, {own + u"/lanchat.txt"_s}};
    // System folders come after the user's own, so the user's file wins when both exist.
    for (const QString& system : folders.SystemConfigFolders()) {
        locations.predefinedTextsPaths.append(system + u"/lanchat.txt"_s);
    }
    return locations;
}

ConfigLocations ConfigLocations::ForThisProgram() {
    const QString folder = QCoreApplication::applicationDirPath();
    // Canonical paths resolve symbolic links, so a link to the install folder also counts as
    // installed.
    const bool installed = QFileInfo(folder).canonicalFilePath() ==
                           QFileInfo(QStringLiteral(LANCHAT_INSTALL_BINDIR)).canonicalFilePath();
    const bool writable = ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
    return Choose(QCoreApplication::applicationFilePath(), writable && !installed,
                  QProcessEnvironment::systemEnvironment());
}

}  // namespace lanchat
