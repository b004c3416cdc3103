#include "app/ConfigLocations.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "app/SettingsFile.h"

using namespace Qt::StringLiterals;

namespace lanchat {

namespace {

const QString kFolder = u"lanchat"_s;

// The XDG rules ignore a relative path as if the variable were unset.
QString AbsoluteOr(const QString& path, const QString& fallback) {
    return QDir::isAbsolutePath(path) ? path : fallback;
}

QString ConfigHome(const QProcessEnvironment& environment) {
    return AbsoluteOr(environment.value(u"XDG_CONFIG_HOME"_s),
                      environment.value(u"HOME"_s) + u"/.config"_s);
}

QStringList ConfigDirs(const QProcessEnvironment& environment) {
    QStringList dirs;
    for (const QString& dir : environment.value(u"XDG_CONFIG_DIRS"_s).split(u':')) {
        if (QDir::isAbsolutePath(dir)) {
            dirs.append(dir);
        }
    }
    return dirs.isEmpty() ? QStringList{u"/etc/xdg"_s} : dirs;
}

}  // namespace

QString ConfigLocations::PredefinedTextsPath() const {
    for (const QString& path : predefinedTextsPaths) {
        if (QFileInfo::exists(path)) {
            return path;
        }
    }
    return predefinedTextsPaths.value(0);
}

ConfigLocations ConfigLocations::Choose(const QString& executablePath, bool besideProgram,
                                        const QProcessEnvironment& environment) {
    if (besideProgram) {
        const QFileInfo program(executablePath);
        return {SettingsFile::PathBeside(executablePath),
                {program.absolutePath() + u'/' + program.completeBaseName() + u".txt"_s}};
    }
    const QString own = ConfigHome(environment) + u'/' + kFolder;
    ConfigLocations locations{own + u"/lanchat.ini"_s, {own + u"/lanchat.txt"_s}};
    for (const QString& dir : ConfigDirs(environment)) {
        locations.predefinedTextsPaths.append(dir + u'/' + kFolder + u"/lanchat.txt"_s);
    }
    return locations;
}

ConfigLocations ConfigLocations::ForThisProgram() {
    const QString folder = QCoreApplication::applicationDirPath();
    const bool installed = QFileInfo(folder).canonicalFilePath() ==
                           QFileInfo(QStringLiteral(LANCHAT_INSTALL_BINDIR)).canonicalFilePath();
    const bool writable = ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
    return Choose(QCoreApplication::applicationFilePath(), writable && !installed,
                  QProcessEnvironment::systemEnvironment());
}

}  // namespace lanchat
